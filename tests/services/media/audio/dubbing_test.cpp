// Shot and chapter dubbing against a fake speech service: the task row, the
// file and the events; the voice and style chain; the refusals before any
// row; the chapter's voice check, AI casting, skips and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "services/media/audio/chapter_audio.h"
#include "services/media/audio/tts_voices.h"
#include "services/media/dub_support.h"
#include "support/fake_ai.h"
#include "tessel/preset/catalog.h"

namespace scrivane::test {
namespace {

TEST_F(DubTest, ShotDubbingStoresTheAudioAsADoneTtsTask) {
  const auto provider = add_tts();
  // Narration and speech are each trimmed and joined by a line break, narration first, which gives
  // the "旁白。\n你好" expected in the request.
  const auto shot = add_shot(SpokenShot().narrates("  旁白。 ").says("你好"));
  const auto task = dub(shot);
  EXPECT_EQ(task["kind"], "tts");
  EXPECT_EQ(task["status"], "done");
  EXPECT_EQ(task["provider_id"], provider);
  EXPECT_TRUE(task["error"].is_null());
  const std::string rel = task["result_path"];
  // The name carries the shot's id and a timestamp of 14 digits, as in 20240501100000. The braces
  // are doubled because fmt would otherwise take them for placeholders.
  EXPECT_TRUE(std::regex_match(rel, std::regex(fmt::format(R"(storyboard_audios/{}/{}/shot_{}_\d{{14}}\.mp3)",
                                                          work_, chapter_, shot))))
      << rel;
  EXPECT_EQ(read_bytes(data_dir() / rel), test_mp3());
  const std::int64_t id = task["id"];
  EXPECT_EQ(phases(id), (std::vector<std::string>{"submit", "done"}));
  // The payload is compared as text, which also fixes the order of its members. The error is an
  // empty string here, while in the task it is null.
  EXPECT_EQ(sink_.events().back().payload.dump(),
            fmt::format(R"({{"taskId":{},"shotId":{},"kind":"tts","phase":"done","resultPath":"{}","error":""}})", id,
                        shot, rel));
  const auto body = speech(0);
  EXPECT_EQ(body["input"], "旁白。\n你好");
  EXPECT_EQ(body["response_format"], "mp3");
  EXPECT_EQ(tts_.requests()[0].header("Authorization"), "Bearer sk-tts");
}

TEST_F(DubTest, GlmModelGivesWavAndVolcanoSpeaksItsOwnProtocol) {
  // The model is recognised in capitals as well. It decides the format that is requested, and the
  // stored file takes its extension from that.
  add_tts("GLM-TTS");
  const auto shot = add_shot(SpokenShot().says("你好"));
  auto task = dub(shot);
  EXPECT_TRUE(task["result_path"].get<std::string>().ends_with(".wav"));
  EXPECT_EQ(read_bytes(data_dir() / task["result_path"].get<std::string>()), test_wav());
  EXPECT_EQ(speech(0)["response_format"], "wav");

  // The first provider is removed so that the next dubbing has only the new one to use. The
  // requests keep counting, so its request is number 1.
  exec("DELETE FROM api_provider");
  add_tts("volcano_tts", TtsProtocol::Volcano);
  task = dub(shot);
  EXPECT_TRUE(task["result_path"].get<std::string>().ends_with(".mp3"));
  EXPECT_EQ(read_bytes(data_dir() / task["result_path"].get<std::string>()), test_mp3());
  EXPECT_EQ(speech(1)["app"]["appid"], "app-1");
  EXPECT_EQ(speech(1)["request"]["text"], "你好");
}

// Every speech preset offers voices of its own, and a character dubbed in one
// of them with a style and an emotion is sent that voice in the preset's id
// form; only a service that reads an instruction in the text gets one there.
TEST_F(DubTest, EachSpeechPresetSpeaksItsOwnVoicesAndStyle) {
  struct Expect {
    const char* preset;
    std::string voice_prefix;  // before the catalogue id in the request
    bool instruction_in_text;
  };
  const Expect expected[] = {
      {"volc_tts", "", false},
      {"siliconflow_tts", std::string(kCosyModel) + ":", true},
      {"openai_tts", "", false},
      {"zhongyu_tts", "", false},
  };
  std::set<std::string> seen;
  for (const auto& preset : tessel::merged_provider_presets()) {
    if (preset.kind != "tts" || preset.model.empty()) continue;  // a model the user types has no list
    SCOPED_TRACE(preset.id);
    const auto* want = std::find_if(std::begin(expected), std::end(expected),
                                    [&](const Expect& e) { return preset.id == e.preset; });
    // A preset added to the catalogue stops the test here until it has a row above. The count at
    // the end covers the opposite case, a row whose preset has gone.
    ASSERT_NE(want, std::end(expected)) << "a speech preset without an expectation";
    seen.insert(preset.id);
    exec("DELETE FROM api_provider");
    // The same name is created again for each preset. An older namesake would be found first and
    // its voice belongs to another service.
    exec("DELETE FROM character");
    const bool volcano = preset.id == "volc_tts";
    add_tts(preset.model, volcano ? TtsProtocol::Volcano : TtsProtocol::OpenAi);
    const auto voices = ok("list_tts_voices");
    ASSERT_GE(voices.size(), 2u);
    // The second voice of the list is used, so falling back to the first one would not pass
    // unnoticed.
    const std::string voice = voices[1]["id"];
    add_character("林夜", voice, "温柔");
    const auto shot = add_shot(SpokenShot().says("走吧。").by("林夜").feeling("悲伤"));
    // The number of requests so far is the index of the one the dubbing is about to send.
    const auto n = static_cast<std::size_t>(tts_.request_count());
    ASSERT_EQ(dub(shot)["status"], "done");
    const auto body = speech(n);
    // The two protocols keep voice and text in different places: one nests them under "audio" and
    // "request", the other has them at the top level.
    const std::string sent = volcano ? body["audio"]["voice_type"] : body["voice"];
    const std::string text = volcano ? body["request"]["text"] : body["input"];
    EXPECT_EQ(sent, want->voice_prefix + voice);
    EXPECT_EQ(text, want->instruction_in_text ? "请用温柔、悲伤的语气说。<|endofprompt|>走吧。" : "走吧。");
  }
  EXPECT_EQ(seen.size(), std::size(expected));
}

// The OpenAI service: a voice left from another vendor falls back to its
// own default, and its newer model takes the instruction as a field.
TEST_F(DubTest, OpenAiSpeechKeepsInstructionsOutOfTheText) {
  add_tts("gpt-4o-mini-tts");
  add_character("林夜", "tts-1:alex", "温柔");
  const auto shot = add_shot(SpokenShot().says("走吧。").by("林夜").feeling("悲伤"));
  dub(shot);
  const auto body = speech(0);
  EXPECT_EQ(body["voice"], "alloy");
  EXPECT_EQ(body["input"], "走吧。");
  EXPECT_EQ(body["instructions"], "请用温柔、悲伤的语气说。");
  EXPECT_FALSE(body.contains("speed"));
}

TEST_F(DubTest, VoiceAndStyleChain) {
  add_tts();
  add_character("小明", "__ai__");
  add_character("小红", "claire", "温柔");
  add_character("阿强", " ");
  add_character("阿强", "david");  // a later namesake is not asked
  add_character("老者", "benjamin", "");
  struct Case {
    SpokenShot shot;
    const char* narrator;  // tts_narrator_voice, nullptr: unset
    const char* voice;     // as sent: "{model}:{voice}"
    const char* input;
  };
  // The speaker is asked first, then the characters in the shot, then the configured narrator,
  // then the default "alex". Neither the AI marker nor a blank counts as a voice, so 小明 passes the
  // turn to 小红, whose style comes along with her voice. A blank narrator counts as unset. The
  // feeling 开心 reaches the service as 高兴.
  const Case cases[] = {
      {SpokenShot().says("走").by("小明").with({"小明", "小红"}), nullptr, "claire", "请用温柔的语气说。<|endofprompt|>走"},
      {SpokenShot().says("走").by(" 老者 "), nullptr, "benjamin", "走"},
      {SpokenShot().says("走").by("阿强").with({"老者"}), nullptr, "benjamin", "走"},
      {SpokenShot().says("走").with({"路人"}), "  ", "alex", "走"},
      {SpokenShot().says("走").with({"路人"}), "diana", "diana", "走"},
      {SpokenShot().says("走").feeling("开心"), nullptr, "alex", "请用高兴的语气说。<|endofprompt|>走"},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voice);
    // The setting is cleared before each case, since a narrator left from the previous one would
    // hide the default.
    exec("DELETE FROM app_config WHERE key = 'tts_narrator_voice'");
    if (c.narrator) exec("INSERT INTO app_config (key, value) VALUES ('tts_narrator_voice', ?1)", std::string(c.narrator));
    dub(add_shot(c.shot));
    // Each case sends exactly one request, so the counter stays in step with the cases.
    const auto body = speech(n++);
    EXPECT_EQ(body["voice"], fmt::format("{}:{}", kCosyModel, c.voice));
    EXPECT_EQ(body["input"], c.input);
  }
}

TEST_F(DubTest, ProductWorkFallsBackToItsProductsVoiceTrimmed) {
  add_tts();
  const auto product = exec(
      "INSERT INTO product (name, voice_id, voice_style) VALUES ('保温杯', '  bella  ', ' 热情 ')");
  exec("UPDATE project SET content_type = 'product', product_id = ?2 WHERE id = ?1", work_, product);
  // The character exists but has no voice, so the search gets past the characters and reaches the
  // product. Its voice and style are stored with blanks around them and must arrive without.
  add_character("店员", "");
  dub(add_shot(SpokenShot().says("买它").with({"店员"})));
  EXPECT_EQ(speech(0)["voice"], fmt::format("{}:bella", kCosyModel));
  EXPECT_EQ(speech(0)["input"], "请用热情的语气说。<|endofprompt|>买它");
  // The same product on a novel work is not looked at.
  exec("UPDATE project SET content_type = 'novel' WHERE id = ?1", work_);
  dub(add_shot(SpokenShot().says("买它")));
  EXPECT_EQ(speech(1)["voice"], fmt::format("{}:alex", kCosyModel));
}

TEST_F(DubTest, RefusalsComeBeforeAnyTaskRowOrEvent) {
  const auto shot = add_shot(SpokenShot().says("你好"));
  const auto silent = add_shot(SpokenShot());
  struct Case {
    std::function<void()> setup;
    std::int64_t shot;
    const char* code;
    const char* message;
  };
  // The cases build on each other and must stay in this order. The first three run with no
  // provider at all, so the first two show that the shot and its text are checked before the
  // provider. The fourth adds one with a blank endpoint, which the fifth replaces by one without a
  // key.
  const Case cases[] = {
      {[] {}, 999, "NOT_FOUND", "未找到: 分镜 '999' 不存在"},
      {[] {}, silent, "INVALID_INPUT", "参数无效: 该分镜没有对白/旁白，无需配音"},
      {[] {}, shot, "PROVIDER_NOT_CONFIGURED", "尚未配置配音供应商，请在 设置 → 配音 添加并启用"},
      {[this] { add_tts(kCosyModel, TtsProtocol::OpenAi, "sk", "  "); }, shot, "PROVIDER_NOT_CONFIGURED",
       "配音供应商未配置端点，请在 设置 → 配音 补全"},
      {[this] {
         exec("DELETE FROM api_provider");
         add_tts(kCosyModel, TtsProtocol::OpenAi, "");
       },
       shot, "PROVIDER_NOT_CONFIGURED", "配音供应商尚未配置 API Key，请在 设置 → 配音 填写"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    c.setup();
    auto e = err("generate_shot_audio", fmt::format(R"({{"shotId":{}}})", c.shot));
    EXPECT_EQ(e["code"], c.code);
    EXPECT_EQ(e["message"], c.message);
    if (e["code"] == "PROVIDER_NOT_CONFIGURED") EXPECT_EQ(e["kind"], "tts");
  }
  // Checked once after all cases: none of the refusals left a row, an event or a request behind.
  EXPECT_EQ(task_count(), 0);
  EXPECT_EQ(progress_events(), 0u);
  EXPECT_EQ(tts_.request_count(), 0);
}

// Asked not to fall back, a shot whose speaker and characters have no voice
// is refused as the chapter is; one voiced name, narration or no names dub.
TEST_F(DubTest, ShotAskedFirstIsRefusedOnlyWhenNoNamedSpeakerHasAVoice) {
  add_tts();
  add_character("小明", "alex");
  add_character("阿强", "__ai__");
  add_character("小红", " ");
  struct Case {
    SpokenShot shot;
    const char* refusal;  // nullptr: dubbed
  };
  // In the refused row the speaker is listed before the others, 小红 appears once although she is
  // named twice, and the blank name is passed over. 老王 has no character entry and counts as having
  // no voice. The marker "__ai__" does count as a choice here, so the shot with 阿强 is dubbed.
  const Case cases[] = {
      {SpokenShot().says("走").by("小红").with({"老王", "小红", " "}), "以下出场角色未在设定集配置音色：小红、老王"},
      {SpokenShot().says("走").by("小红").with({"小明"}), nullptr},
      {SpokenShot().says("走").with({"阿强"}), nullptr},
      {SpokenShot().narrates("夜色").with({"老王"}), nullptr},
      {SpokenShot().says("走"), nullptr},
  };
  for (const auto& c : cases) {
    const auto shot = add_shot(c.shot);
    SCOPED_TRACE(shot);
    const auto args = fmt::format(R"({{"shotId":{},"allowUnconfigured":false}})", shot);
    // Earlier cases have already added tasks, so a refusal is measured against the count just
    // before it.
    const auto before = task_count();
    if (c.refusal) {
      auto e = err("generate_shot_audio", args);
      EXPECT_EQ(e["code"], "VOICE_NOT_CONFIGURED");
      EXPECT_EQ(e["message"], c.refusal);
      EXPECT_EQ(task_count(), before);
      // Allowed, or not asked at all, it is dubbed with the fallback voice.
      EXPECT_EQ(ok("generate_shot_audio", fmt::format(R"({{"shotId":{},"allowUnconfigured":true}})", shot))["status"], "done");
      EXPECT_EQ(ok("generate_shot_audio", fmt::format(R"({{"shotId":{}}})", shot))["status"], "done");
    } else {
      EXPECT_EQ(ok("generate_shot_audio", args)["status"], "done");
    }
  }
}

TEST_F(DubTest, SpeechFailureFailsTheTaskAndALaterDubbingAddsAnother) {
  add_tts();
  const auto shot = add_shot(SpokenShot().says("你好"));
  // Every request from the first one on fails, until fail_from(0) below switches the failures off.
  tts_.fail_from(1, 500, "speech service busy");
  auto e = err("generate_shot_audio", fmt::format(R"({{"shotId":{}}})", shot));
  EXPECT_EQ(e["code"], "INTERNAL");
  const std::string message = e["message"];
  EXPECT_TRUE(message.starts_with("配音合成 HTTP 500")) << message;
  // The error answer does not carry the task's id, so the newest row is looked up. The same
  // message must stand in the answer, in the row and in the last event.
  const auto failed = int_of("SELECT MAX(id) FROM media_task");
  EXPECT_EQ(text_of("SELECT status || '|' || error FROM media_task WHERE id = ?1", failed), "failed|" + message);
  EXPECT_EQ(phases(failed), (std::vector<std::string>{"submit", "failed"}));
  EXPECT_EQ(sink_.events().back().payload["error"], message);
  // Not even the folder is made when the synthesis fails, so there is no empty directory to clean
  // up.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "storyboard_audios"));

  tts_.fail_from(0);
  EXPECT_EQ(dub(shot)["status"], "done");
  // The failed row stays as it was, and the later success is a row of its own.
  EXPECT_EQ(task_count(), 2);
}

TEST_F(DubTest, AKeyEchoedByTheServiceIsMaskedInTheStoredError) {
  add_tts("volcano_tts", TtsProtocol::Volcano, "sk-secret-123");
  // The fake service repeats the key in its error text, as a real one might. The key must be gone
  // from the stored error, and the caller gets that same text.
  tts_.fail_from(1, 500, "bad token sk-secret-123");
  auto e = err("generate_shot_audio", fmt::format(R"({{"shotId":{}}})", add_shot(SpokenShot().says("你好"))));
  const std::string stored = text_of("SELECT error FROM media_task");
  EXPECT_TRUE(stored.starts_with("配音合成失败(code 3001)")) << stored;
  EXPECT_EQ(stored.find("sk-secret-123"), std::string::npos) << stored;
  EXPECT_EQ(e["message"], stored);
}

TEST_F(DubTest, DubbingsOfOneShotInOneSecondGetTheirOwnFiles) {
  add_tts();
  const auto shot = add_shot(SpokenShot().says("你好"));
  // Calling the service function directly allows a fixed timestamp, which makes the two names
  // collide for certain; the second then gets "_2".
  auto first = media::dub_shot(services(),  "20240501100000", shot);
  auto second = media::dub_shot(services(),  "20240501100000", shot);
  ASSERT_TRUE(first && second) << error_text(first) << error_text(second);
  const std::string folder = fmt::format("storyboard_audios/{}/{}/", work_, chapter_);
  EXPECT_EQ(*first->result_path, folder + fmt::format("shot_{}_20240501100000.mp3", shot));
  EXPECT_EQ(*second->result_path, folder + fmt::format("shot_{}_20240501100000_2.mp3", shot));
}

// ---- the chapter ----------------------------------------------------------

class ChapterDubTest : public DubTest {
 protected:
  // `extra` is pasted right before the closing brace, so it must begin with a comma, as in
  // `,"overwrite":true`.
  nlohmann::ordered_json run(bool allow, const std::string& extra = "") {
    return ok("generate_chapter_audios",
              fmt::format(R"({{"chapterId":{},"allowUnconfigured":{}{}}})", chapter_, allow, extra));
  }
  std::int64_t tasks_of(std::int64_t shot) { return int_of("SELECT COUNT(*) FROM media_task WHERE shot_id = ?1", shot); }
  // Adds only the row, with no file behind it. A finished "tts" task without a provider is what
  // makes the chapter treat a shot as dubbed by the user.
  void import_audio(std::int64_t shot) {
    exec("INSERT INTO media_task (shot_id, kind, provider_id, status, result_path) VALUES (?1, 'tts', NULL, 'done', "
         "'storyboard_audios/own.mp3')",
         shot);
  }
};

TEST_F(ChapterDubTest, MissingVoicesAreListedInFirstSeenOrderAndNothingIsDubbed) {
  add_tts();
  add_character("小明", "alex");
  add_character("阿强", "__ai__");
  add_shot(SpokenShot().narrates("夜色").with({"无名"}));  // narration only: not checked
  add_shot(SpokenShot().says("走").with({"小明", "小红", " "}));
  // 小红 comes up a second time and is not listed again, and 阿强 is left out because the AI marker
  // counts as configured. The message therefore names 小红 from the shot above, then 老王.
  add_shot(SpokenShot().says("等等").with({"老王", "小红", "阿强"}));
  auto e = err("generate_chapter_audios", fmt::format(R"({{"chapterId":{},"allowUnconfigured":false}})", chapter_));
  EXPECT_EQ(e["code"], "VOICE_NOT_CONFIGURED");
  EXPECT_EQ(e["message"], "以下出场角色未在设定集配置音色：小红、老王");
  EXPECT_EQ(task_count(), 0);
  EXPECT_EQ(tts_.request_count(), 0);

  // Dubbed anyway when asked: every speech shot, with the fallbacks.
  // "阿强" is left to the AI, and no chat provider is configured: it keeps its marker.
  EXPECT_EQ(run(true)["skipped_shot_ids"], nlohmann::json::array());
  // The narration shot is dubbed as well; only the check of the voices passed it over.
  EXPECT_EQ(task_count(), 3);
  EXPECT_EQ(text_of("SELECT voice_id FROM character WHERE name = '阿强'"), "__ai__");
}

TEST_F(ChapterDubTest, UserDubbingIsSkippedUnlessOverwritingAndFilesCarryTheShotId) {
  add_tts();
  const auto a = add_shot(SpokenShot().says("一").with({"无声者"}));
  const auto b = add_shot(SpokenShot().narrates("二"));
  add_shot(SpokenShot());  // no speech
  const auto c = add_shot(SpokenShot().says("三"));
  import_audio(c);
  // The third value allows missing voices, without which 无声者 would stop the run. The fourth is
  // overwriting, which is off, so the shot with the user's audio is skipped and its id returned.
  // The shot without speech is not reported as skipped.
  auto out = media::run_chapter_dubbing(services(),  {chapter_, "20240501100000", true, false});
  ASSERT_TRUE(out) << error_text(out);
  EXPECT_EQ(*out, (std::vector<std::int64_t>{c}));
  EXPECT_EQ(text_of("SELECT result_path FROM media_task WHERE shot_id = ?1", a),
            fmt::format("storyboard_audios/{}/{}/shot_{}_20240501100000_{}.mp3", work_, chapter_, a, a));
  EXPECT_EQ(tasks_of(b), 1);
  EXPECT_EQ(tasks_of(c), 1);

  // With overwriting on, the user's shot gets a second task beside the imported one, which is
  // kept.
  EXPECT_EQ(run(true, R"(,"overwrite":true)")["skipped_shot_ids"], nlohmann::json::array());
  EXPECT_EQ(tasks_of(c), 2);

  // All user dubbing: nothing to do, no voice check ("无声者" has none), no request.
  exec("DELETE FROM media_task");
  for (auto id : {a, b, c}) import_audio(id);
  const int before = tts_.request_count();
  // Missing voices are not allowed here, yet the run succeeds: only shots that are still to be
  // dubbed are checked, and none are left.
  EXPECT_EQ(run(false)["skipped_shot_ids"], (nlohmann::json{a, b, c}));
  EXPECT_EQ(tts_.request_count(), before);
}

TEST_F(ChapterDubTest, NoSpeechShotAndFailedShotsAreReportedAsThePartSays) {
  add_shot(SpokenShot());
  auto e = err("generate_chapter_audios", fmt::format(R"({{"chapterId":{},"allowUnconfigured":true}})", chapter_));
  EXPECT_EQ(e["message"], "参数无效: 本章没有可配音的分镜（需先有对白/旁白）");
  // Without a provider every shot fails; the job still answers.
  add_shot(SpokenShot().says("一"));
  // Failed shots are not reported as skipped. No row exists either, because a missing provider is
  // refused before a task is created, as for a single shot.
  EXPECT_EQ(run(true)["skipped_shot_ids"], nlohmann::json::array());
  EXPECT_EQ(task_count(), 0);
}

TEST_F(ChapterDubTest, StopMidwayKeepsFinishedShotsAndLeavesTheRestUntouched) {
  add_tts();
  std::vector<std::int64_t> shots;
  for (int i = 0; i < 5; ++i) shots.push_back(add_shot(SpokenShot().says(fmt::format("第{}句", i + 1))));
  // A stop pressed before the run is stale: the run registers a fresh token.
  ok("cancel_chapter_audios", fmt::format(R"({{"chapterId":{}}})", chapter_));
  // The stop arrives while the second shot is being dubbed.
  tts_.on_request([this](int n) {
    if (n == 2) state().cancel_tokens.cancel(media::chapter_audios_key(chapter_));
  });
  // A stopped run still answers normally, and the shots it did not reach are not listed as
  // skipped.
  EXPECT_EQ(run(true)["skipped_shot_ids"], nlohmann::json::array());
  // The stop falls into the second shot, which is still finished. Indexes 0 and 1 are therefore
  // done, and the other three have no task at all.
  for (std::size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(i);
    if (i < 2)
      EXPECT_EQ(text_of("SELECT status FROM media_task WHERE shot_id = ?1", shots[i]), "done");
    else
      EXPECT_EQ(tasks_of(shots[i]), 0);
  }
  // The stop does not outlive its run.
  EXPECT_FALSE(is_cancelled(state().cancel_tokens.find(media::chapter_audios_key(chapter_))));
  tts_.on_request({});
  run(true);
  // Two tasks from the stopped run and five from this one. The finished shots are dubbed again,
  // since their tasks have a provider and are not the user's own.
  EXPECT_EQ(task_count(), 7);
}

TEST_F(ChapterDubTest, AiVoicesAreChosenLeadsFirstEachSeeingTheOnesBefore) {
  add_tts();
  FakeAiServer chat;
  ok("create_provider", fmt::format(R"({{"input":{{"name":"聊天","endpoint":"{}","model":"m","api_key":"sk"}}}})",
                                    chat.url("/v1")));
  // The chat service answers "alex" to everyone, so any other voice in the results comes from the
  // handling of voices already taken.
  chat.script("POST", "/v1/chat/completions", FakeReply::json_text(fake_ai::openai_completion("alex")));
  const auto side = add_character("配角甲", "__ai__", "", "配角");
  const auto lead = add_character("主角乙", "__ai__", "", "主角");
  const auto foe = add_character("反派丙", "__ai__", "", "反派");
  add_character("旁观丁", "__ai__", "", "主角");  // speaks only in narration shots: not cast
  add_shot(SpokenShot().says("一").with({"配角甲", "主角乙"}));
  add_shot(SpokenShot().says("二").with({" 反派丙 "}));
  add_shot(SpokenShot().narrates("三").with({"旁观丁"}));
  // Missing voices are not allowed, yet nothing is refused, because each name in a spoken shot
  // carries the AI marker.
  run(false);

  const auto asked = chat.requests("/v1/chat/completions");
  ASSERT_EQ(asked.size(), 3u);
  std::vector<std::string> order;
  for (const auto& r : asked) {
    // The second message holds the character's card, and its first line is the name. The order
    // found is lead, villain, supporting role, which is neither the order of creation nor that of
    // the shots.
    const std::string card = r.json()["messages"][1]["content"];
    order.push_back(card.substr(0, card.find('\n')));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"角色名：主角乙", "角色名：反派丙", "角色名：配角甲"}));
  // The first took alex; the next two see it taken and get the next male voices.
  EXPECT_NE(asked[1].body.find("才可复用：alex。"), std::string::npos);
  EXPECT_EQ(text_of("SELECT voice_id FROM character WHERE id = ?1", lead), "alex");
  EXPECT_EQ(text_of("SELECT voice_id FROM character WHERE id = ?1", foe), "benjamin");
  EXPECT_EQ(text_of("SELECT voice_id FROM character WHERE id = ?1", side), "charles");
  EXPECT_EQ(text_of("SELECT voice_id FROM character WHERE name = '旁观丁'"), "__ai__");
  // The role contains both the word for villain and the word for lead, and it is ranked as a lead.
  EXPECT_EQ(media::voice_role_rank("反派主角"), 0);
}

TEST_F(DubTest, PreviewIsADataUrlAndStoresNothing) {
  add_tts();
  const std::string url = ok("preview_tts_voice", R"({"voice":"bella","voiceStyle":"温柔"})");
  EXPECT_TRUE(url.starts_with("data:audio/mpeg;base64,")) << url.substr(0, 40);
  EXPECT_EQ(speech(0)["input"], "请用温柔的语气说。<|endofprompt|>你好，这是音色试听效果。");
  // Switching the model changes the audio the service returns, and the type in the data URL has to
  // follow it.
  exec("UPDATE api_provider SET model = 'glm-tts'");
  EXPECT_TRUE(ok("preview_tts_voice", R"({"voice":"tongtong"})").get<std::string>().starts_with("data:audio/wav;base64,"));
  EXPECT_EQ(task_count(), 0);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "storyboard_audios"));
}

// A stop through the request id ends an audition or a shot's dubbing that a
// silent speech service holds: Cancelled at once, in either protocol, no file
// stored and the dubbing's task marked cancelled.
TEST_F(DubTest, ACancelThroughTheRequestIdEndsTheSpeech) {
  using namespace std::chrono_literals;
  FakeAiServer silent;
  // The service takes the request but holds back its answer for two minutes, so a call that ends
  // sooner can only have been stopped.
  silent.script("POST", "/v1/audio/speech", FakeReply::text(test_mp3(), "audio/mpeg").with_head_delay(120s));
  silent.script("POST", "/openspeech/api/v1/tts", FakeReply::json({{"data", ""}}).with_head_delay(120s));
  const auto shot = add_shot(SpokenShot().says("你好"));
  struct Case {
    const char* name;
    std::string args;  // besides the request id
  };
  const Case cases[] = {
      {"preview_tts_voice", R"("voice":"bella")"},
      {"generate_shot_audio", fmt::format(R"("shotId":{},"allowUnconfigured":false)", shot)},
  };
  for (const std::string endpoint : {silent.url("/v1"), silent.url("/openspeech/api/v1/tts")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(endpoint + " " + c.name);
      exec("DELETE FROM api_provider");
      add_tts(endpoint.ends_with("tts") ? "volcano_tts" : kCosyModel, TtsProtocol::OpenAi, "sk-tts", endpoint);
      // The fake service counts requests over all rounds; clearing them makes the wait below look
      // for the request of this round.
      silent.clear_requests();
      const std::string args = fmt::format(R"({{{},"requestId":"speak-1"}})", c.args);
      // The call blocks until it is finished or stopped, so it runs on a thread of its own while
      // this one sends the cancel.
      auto running = std::async(std::launch::async, [&] { return invoke(c.name, args); });
      // Waits up to 2000 * 5 ms = 10 seconds for the request to reach the service. Cancelling only
      // then makes sure that the stop meets a call already waiting for its answer.
      for (int i = 0; i < 2000 && silent.request_count() < 1; ++i) std::this_thread::sleep_for(5ms);
      ASSERT_EQ(silent.request_count(), 1u);
      const auto stopped_at = std::chrono::steady_clock::now();
      ok("cancel_ai_request", R"({"requestId":"speak-1"})");
      // Twenty seconds are far less than the service's delay, so being ready by then cannot be due
      // to a late answer.
      ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << "the call still waits for the service";
      EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 5s);
      EXPECT_EQ(running.get().value.value("code", ""), "CANCELLED");
      // The id must be released when the call ends, because the next round uses the same one.
      EXPECT_FALSE(state().ai_requests.contains("speak-1"));
    }
  }
  // One dubbing for each of the two endpoints was cancelled and kept its row without a file; the
  // auditions made no rows.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM media_task WHERE status = 'cancelled' AND result_path IS NULL"), 2);
  EXPECT_EQ(task_count(), 2);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "storyboard_audios"));
}

}  // namespace
}  // namespace scrivane::test
