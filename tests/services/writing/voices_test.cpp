// The voice catalogues per TTS model, the casting messages, and the AI's
// voice choice for stored and drafted characters against a fake chat
// service.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "services/writing/voices.h"
#include "writing_support.h"

namespace scrivane::test {
namespace {

using writing::VoiceOption;
using namespace std::chrono_literals;

// Every test starts with one project, which add_character files its rows under. The base SetUp has
// to run first, because add_project needs the started database.
class VoicesTest : public WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    work_ = add_project("断剑");
  }

  // Only the model name varies, since the catalogue is chosen by it. The kind "tts" keeps this
  // provider apart from the chat provider, which is the one that receives the casting request.
  void add_tts(const std::string& model) {
    ok("create_provider",
       fmt::format(R"({{"input":{{"name":"配音","endpoint":"http://127.0.0.1:9/v1","model":"{}","kind":"tts",)"
                   R"("api_key":"sk-tts"}}}})",
                   model));
  }
  // Written by SQL so that voice_id holds exactly the given text, including values such as "alex "
  // or "__ai__".
  std::int64_t add_character(const std::string& name, const std::string& voice, const std::string& role = "") {
    return insert(
        "INSERT INTO character (project_id, name, role, one_liner, appearance, personality, traits, voice_id) "
        "VALUES (?1, ?2, ?3, '', '', '', '[]', ?4)",
        work_, name, role, voice);
  }

  std::int64_t work_ = 0;
};

TEST_F(VoicesTest, CatalogueFollowsTheTtsProvidersModel) {
  struct Case {
    const char* model;  // nullptr: no TTS provider
    std::size_t size;
    const char* first;
  };
  // No provider and an unknown model differ: the first falls back to the eight voices that start
  // with alex, the second ("speech-x") has an empty catalogue.
  const Case cases[] = {
      {nullptr, 8, "alex"},
      {"volcano_tts", 12, "zh_female_meilinvyou_moon_bigtts"},
      {"GLM-TTS", 6, "tongtong"},
      {"FunAudioLLM/CosyVoice2-0.5B", 8, "alex"},
      {"fish-speech", 8, "alex"},
      {"tts-1", 9, "alloy"},
      {"gpt-4o-mini-tts", 9, "alloy"},
      {"speech-x", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model ? c.model : "<none>");
    // Clears the provider of the previous round, so that the list can only come from this case's
    // model.
    exec("DELETE FROM api_provider");
    if (c.model) add_tts(c.model);
    auto list = ok("list_tts_voices");
    ASSERT_EQ(list.size(), c.size);
    if (c.size) EXPECT_EQ(list[0]["id"], c.first);
  }
  exec("DELETE FROM api_provider");
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(ok("list_tts_voices")[0].dump(), R"({"id":"alex","label":"沉稳男声","gender":"male"})");
}

TEST_F(VoicesTest, CastingMessagesCarryTheCatalogueTheTakenVoicesAndTheCard) {
  // The second voice has no gender and an id of its own making: it is written out as 女 and gets no
  // timbre profile, while describe_voice adds one to alex that the option itself does not hold.
  const std::vector<VoiceOption> catalogue = {{"alex", "沉稳男声", "male"}, {"zz", "自制", ""}};
  const auto messages = writing::describe_voice(
      {" 林夜 ", "主角", "断剑少年", " ", "冷峻", {"剑客", " 少年"}}, catalogue, {"alex", "bella"});
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].role, "system");
  // The taken voices are listed as passed in, without a look at the catalogue: bella appears
  // although it is not on offer.
  EXPECT_TRUE(messages[0].content.starts_with("你是配音导演。请从给定音色目录里为角色挑选最贴合的一个音色"));
  EXPECT_TRUE(messages[0].content.ends_with(
      "音色目录（含音质档案）：alex（沉稳男声｜中年男声·沉稳，男）；zz（自制，女）。\n🔴 "
      "以下音色已被本片【其他角色】占用，请尽量避开、优先挑未被占用的同性别音色，让不同角色声音可区分；"
      "仅当没有任何合适的未占用同性别音色时，才可复用：alex、bella。"))
      << messages[0].content;
  EXPECT_EQ(messages[1], (ai::ChatMessage{"user", "角色名：林夜\n\n定位：主角\r\n一句话：断剑少年\n\n性格：冷峻\n\n标签：剑客、 少年"}));

  // With no taken voices the whole warning is left out, so the system message ends at the
  // catalogue. Empty card fields leave no line, which reduces the user message to the name.
  const auto bare = writing::describe_voice({"甲", "", "", "", "", {}}, catalogue, {});
  EXPECT_TRUE(bare[0].content.ends_with("zz（自制，女）。"));
  EXPECT_EQ(bare[1].content, "角色名：甲");
}

TEST_F(VoicesTest, ReplyIsMatchedExactlyFirstThenByCatalogueOrder) {
  const std::vector<VoiceOption> catalogue = {
      {"alex", "", "male"}, {"alex2", "", "male"}, {"bella", "", "female"}, {"claire", "", "female"}};
  // Case and surrounding punctuation do not count. "「ALEX2」" therefore equals alex2 as a whole,
  // and the search for an id inside the reply, which would meet alex first, is not reached.
  const std::pair<const char*, const char*> cases[] = {
      {"Alex.", "alex"},
      {"「ALEX2」", "alex2"},     // exact: not the "alex" inside it
      {"bella 或 alex", "alex"},  // two ids: the one listed first
      {"我选 claire 吧", "claire"},
      {"都不合适", nullptr},  // names no listed voice: no pick
      {"", nullptr},
  };
  for (const auto& [reply, want] : cases) {
    const auto* pick = writing::pick_voice(reply, catalogue);
    if (want) {
      // Has to stop the test here, as the next line reads through the pointer.
      ASSERT_NE(pick, nullptr) << reply;
      EXPECT_EQ(pick->id, want) << reply;
    } else {
      EXPECT_EQ(pick, nullptr) << reply;
    }
  }
}

TEST_F(VoicesTest, StoredCharacterAvoidsVoicesOfOthersWithinItsGender) {
  add_provider(ai_);
  add_tts("FunAudioLLM/CosyVoice2-0.5B");
  // Of the four voices stored here only the old man's "alex " counts as taken, once its blank is
  // trimmed. The hero's own voice, the "__ai__" marker and the blank one are left out, so the
  // prompt's list ends up as just alex.
  const auto hero = add_character("林夜", "alex", "主角");  // its own voice does not count as taken
  add_character("老者", "alex ");
  add_character("路人", "__ai__");
  add_character("无声", " ");
  reply_with("alex");

  // The model answers alex, which is taken, so the result moves to benjamin, a free male voice.
  EXPECT_EQ(ok("recommend_character_voice", fmt::format(R"({{"characterId":{}}})", hero)), "benjamin");
  const auto sent = ai_.requests(kChatPath);
  // A single request shows that the replacement is made locally, without asking the model again.
  ASSERT_EQ(sent.size(), 1u);
  const auto body = sent[0].json();
  EXPECT_FLOAT_EQ(body["temperature"].get<float>(), 0.2f);
  EXPECT_EQ(body["max_tokens"], 20);
  EXPECT_TRUE(messages_of(sent[0])[0].content.ends_with("才可复用：alex。"));

  // Every male voice taken: the model's pick stays.
  for (const char* v : {"benjamin", "charles", "david"}) add_character(v, v);
  EXPECT_EQ(ok("recommend_character_voice", fmt::format(R"({{"characterId":{}}})", hero)), "alex");
}

TEST_F(VoicesTest, AReplyNamingNoListedVoiceFailsAndLeavesTheVoice) {
  add_provider(ai_);
  add_tts("FunAudioLLM/CosyVoice2-0.5B");
  const auto hero = add_character("林夜", "claire", "主角");
  // A reply that names no listed voice is quoted in the message, while a blank one is reported as
  // no reply at all.
  const std::pair<const char*, const char*> cases[] = {
      {"抱歉，我无法判断", "AI 推荐音色失败：回复「抱歉，我无法判断」不是音色目录里的音色，音色未改动；请重试或换模型"},
      {"  ", "AI 推荐音色失败：模型没有回复音色，音色未改动；请重试或换模型"},
  };
  for (const auto& [said, message] : cases) {
    // Drops the reply of the previous round, so that both calls below get this round's text.
    ai_.clear_scripts();
    reply_with(said);  // answers both calls
    EXPECT_EQ(err("recommend_character_voice", fmt::format(R"({{"characterId":{}}})", hero))["message"], std::string(message));
    EXPECT_EQ(err("ai_recommend_voice_for_draft", R"({"request":{"name":"小红"}})")["message"], std::string(message));
  }
  // Read from the table itself: after four failed calls the stored voice is still the one inserted
  // above.
  EXPECT_EQ(text_of("SELECT voice_id FROM character WHERE id = ?1", hero), "claire");
}

TEST_F(VoicesTest, RefusalsAndTheDraftWithoutCatalogue) {
  add_provider(ai_);
  reply_with("alex");
  auto e = err("recommend_character_voice", R"({"characterId":999})");
  EXPECT_EQ(e["code"], "NOT_FOUND");
  EXPECT_EQ(e["message"], "未找到: 角色 '999' 不存在");
  e = err("ai_recommend_voice_for_draft", R"({"request":{"name":"  "}})");
  EXPECT_EQ(e["message"], "参数无效: 角色名不能为空");

  // An empty catalogue is an error for a stored character, but a draft gets null and no error.
  add_tts("speech-x");
  const auto who = add_character("林夜", "");
  e = err("recommend_character_voice", fmt::format(R"({{"characterId":{}}})", who));
  EXPECT_EQ(e["message"], "参数无效: 当前配音供应商无可选音色目录，无法 AI 推荐");
  EXPECT_TRUE(ok("ai_recommend_voice_for_draft", R"({"request":{"name":"林夜"}})").is_null());
  // Covers all four calls above: each one ends before a request goes out, although a usable reply
  // is waiting.
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(VoicesTest, DraftGetsNoTakenVoicesAndUsesTheNamedProvider) {
  add_provider(ai_, "默认");
  FakeAiServer other;
  other.script("POST", kChatPath, FakeReply::json_text(fake_ai::openai_completion("Diana")));
  const auto named = add_provider(other, "另一个");
  // Takes the very voice that the model will name. A draft is not compared with stored characters,
  // so diana is returned all the same and the prompt has no warning about taken voices.
  add_character("老者", "diana");
  EXPECT_EQ(ok("ai_recommend_voice_for_draft",
               fmt::format(R"({{"request":{{"provider_id":{},"name":"小红","traits":["活泼"]}}}})", named)),
            "diana");
  ASSERT_EQ(other.requests(kChatPath).size(), 1u);
  const auto messages = messages_of(other.requests(kChatPath)[0]);
  EXPECT_EQ(messages[0].content.find("占用"), std::string::npos);
  EXPECT_EQ(messages[1].content, "角色名：小红\n\n标签：活泼");
  // The default provider stays unused once the request names another one.
  EXPECT_EQ(ai_.request_count(), 0u);
}

TEST_F(VoicesTest, ACancelThroughTheRequestIdDropsTheTransfer) {
  add_provider(ai_);
  add_tts("FunAudioLLM/CosyVoice2-0.5B");
  const auto hero = add_character("林夜", "claire", "主角");
  // The service takes every request and never answers.
  ai_.script("POST", kChatPath, FakeReply::json_text(fake_ai::openai_completion("alex")).with_head_delay(120s));
  const std::pair<const char*, std::string> calls[] = {
      {"recommend_character_voice", fmt::format(R"({{"characterId":{},"requestId":"voice-1"}})", hero)},
      {"ai_recommend_voice_for_draft", R"({"request":{"name":"小红"},"requestId":"voice-2"})"},
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    const auto& [command, args] = calls[i];
    SCOPED_TRACE(command);
    const std::string id = fmt::format("voice-{}", i + 1);
    // The call blocks, so it needs its own thread. The lambda holds references to locals of this
    // round; the future is declared after them and waits in its destructor, so they outlive the
    // call even when an ASSERT leaves early.
    auto running = std::async(std::launch::async, [&] { return invoke(command, args); });
    // Waits up to ten seconds (2000 times 5 ms) until the service has the request. A cancel sent
    // sooner would test the early case at the end instead of a running transfer.
    for (int n = 0; n < 2000 && ai_.request_count() < i + 1; ++n) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(ai_.request_count(), i + 1);
    ok("cancel_ai_request", fmt::format(R"({{"requestId":"{}"}})", id));
    // Twenty seconds is far below the 120 s that the service holds its answer, so a call that is
    // ready by now was ended by the cancel and not by a late reply.
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << "the call still waits for the service";
    const auto answer = running.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value.value("code", ""), "CANCELLED") << answer.value.dump();
    // The finished call has to take its id out of the shared registry.
    EXPECT_FALSE(state().ai_requests.contains(id));
  }
  EXPECT_EQ(text_of("SELECT voice_id FROM character WHERE id = ?1", hero), "claire");

  // A cancel that overtakes its call keeps it from the service.
  ai_.clear_requests();
  // The id is not in use yet, so the cancel has to be remembered until the call arrives. The count
  // was reset just before, which makes the zero below speak for this call alone.
  ok("cancel_ai_request", R"({"requestId":"voice-early"})");
  EXPECT_EQ(err("recommend_character_voice", fmt::format(R"({{"characterId":{},"requestId":"voice-early"}})", hero))["code"],
            "CANCELLED");
  EXPECT_EQ(ai_.request_count(), 0u);
}

}  // namespace
}  // namespace scrivane::test
