/*
 * Drives request_speech against a local fake server and checks both sides of the exchange: the
 * recorded request, and the audio, error or logged warnings that come back. Endpoints containing
 * "openspeech" are expected to get the Volcano JSON protocol with base64 audio, while the
 * OpenAI-style ones get a speech body and answer with raw bytes. Replies are scripted before the
 * call, and table loops clear recorded requests and start a new log capture for each case, so that
 * one case's traffic cannot satisfy the next. The last test checks the emotion and format helpers
 * directly, whose values reappear in the request bodies above it.
 */
#include "tessel/media/tts.h"

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "log_lines.h"
#include "support/fake_ai.h"
#include "tessel/media/log.h"
#include "tessel/media/wire.h"

namespace tessel {
namespace {

using nlohmann::json;
using scrivane::test::FakeAiServer;
using scrivane::test::FakeReply;

// The lines without their level.
struct Warnings : test::LogLines {
  Warnings() : LogLines(false) {}
};

// The audio expected back after decoding; volc_ok() sends it as base64, so equality shows that the
// decoding took place.
const std::string kMp3 = "ID3\x04mp3-bytes";

FakeReply volc_ok() { return FakeReply::json({{"code", 3000}, {"message", "Success"}, {"data", detail::base64_encode(kMp3)}}); }

// Leaves style and format at their defaults; tests that need them set them on the result.
SpeechRequest line(std::string text, std::string voice = "", std::string emotion = "") {
  SpeechRequest r;
  r.text = std::move(text);
  r.voice = std::move(voice);
  r.emotion = std::move(emotion);
  return r;
}

TEST(VolcanoSpeech, RequestHeaderAndBody) {
  FakeAiServer ai;
  ai.script("POST", "/openspeech/api/v1/tts", volc_ok());
  Warnings warnings;
  // The padding shows what is trimmed: endpoint, voice and emotion lose their spaces, but the text
  // and the appid are sent as given. The blank cluster becomes "volcano_tts", which is also the
  // third argument here.
  auto audio = request_speech("tok-1", " " + ai.url("/openspeech/api/v1/tts") + " ", "volcano_tts",
                              R"({"appid":" app-7 ","cluster":"  "})", line("  夜色很深。", " zh_male_x_bigtts ", " 非常生气 "));
  ASSERT_TRUE(audio) << audio.error().text();
  EXPECT_EQ(*audio, kMp3);
  const auto seen = ai.requests("/openspeech/api/v1/tts");
  ASSERT_EQ(seen.size(), 1u);
  // This protocol wants a semicolon and no space after Bearer, unlike the OpenAI-style header
  // checked further down.
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer;tok-1");
  json body = seen[0].json();
  const std::string reqid = body["request"]["reqid"];
  EXPECT_TRUE(reqid.starts_with("sc-")) << reqid;
  // The id differs between requests, so its prefix is checked first and the key is then removed to
  // allow an exact comparison of the rest.
  body["request"].erase("reqid");
  // Comparing the whole object also catches unexpected keys. The emotion 非常生气 gives the label
  // angry, speed 1.1, loudness 1.3 and scale 5.
  EXPECT_EQ(body, (json{{"app", {{"appid", " app-7 "}, {"token", "tok-1"}, {"cluster", "volcano_tts"}}},
                        {"user", {{"uid", "scrivane"}}},
                        {"audio",
                         {{"voice_type", "zh_male_x_bigtts"},
                          {"encoding", "mp3"},
                          {"speed_ratio", 1.1},
                          {"loudness_ratio", 1.3},
                          {"enable_emotion", true},
                          {"emotion", "angry"},
                          {"emotion_scale", 5}}},
                        {"request", {{"text", "  夜色很深。"}, {"operation", "query"}}}}));
  EXPECT_TRUE(warnings.lines().empty());
}

TEST(VolcanoSpeech, ARedirectIsNotFollowedWithTheTokenInTheBody) {
  FakeAiServer ai, elsewhere;
  elsewhere.script("POST", "/steal", volc_ok());
  // A 307 asks the client to repeat the POST with the same body, and that body carries the token.
  // The second server would answer with valid audio, so following the redirect would fail both
  // expectations below.
  ai.script("POST", "/openspeech/api/v1/tts", FakeReply::redirect(elsewhere.url("/steal"), 307));
  auto audio = request_speech("tok-1", ai.url("/openspeech/api/v1/tts"), "volcano_tts", "{}", line("夜色很深。"));
  EXPECT_FALSE(audio);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(VolcanoSpeech, VoicesClusterAndRequestIds) {
  FakeAiServer ai;
  ai.script("POST", "/openspeech/tts", volc_ok());
  const std::string endpoint = ai.url("/openspeech/tts");
  // `emotion_keys` stands for enable_emotion and emotion together, which must be both present or
  // both absent; `warnings` is the number of log lines.
  struct Case {
    std::string voice, emotion, extra;
    std::string voice_type, cluster;
    bool emotion_keys;
    double speed, loudness;
    std::size_t warnings;
  };
  // An empty voice and 'Alex' get the same fallback voice, but only the latter is worth a warning.
  // The cluster " c2 " is trimmed, and the number 7 is ignored in favour of the default.
  // zh_male_plain with 生气 loses the emotion keys yet keeps speed 1.1 and loudness 1.3, so prosody
  // does not depend on the voice supporting emotions.
  const Case cases[] = {
      {"", "", R"({"appid":"a"})", "zh_female_meilinvyou_moon_bigtts", "volcano_tts", false, 1.0, 1.0, 0},
      {"Alex", "开心", R"({"appid":"a","cluster":" c2 "})", "zh_female_meilinvyou_moon_bigtts", "c2", true, 1.05, 1.1, 1},
      {"BV700_streaming", "有点难过", R"({"appid":"a"})", "BV700_streaming", "volcano_tts", true, 0.9, 0.85, 0},
      {"zh_male_plain", "生气", R"({"appid":"a","cluster":7})", "zh_male_plain", "volcano_tts", false, 1.1, 1.3, 0},
      {"x_bigtts", "嫌弃", R"({"appid":"a"})", "x_bigtts", "volcano_tts", true, 1.0, 1.0, 0},  // hate: a label, no prosody
  };
  std::set<std::string> ids;
  for (const Case& c : cases) {
    // The checks read request 0, which would otherwise remain the first case's.
    ai.clear_requests();
    Warnings warnings;
    auto audio = request_speech("k", endpoint, "volcano_tts", c.extra, line("台词", c.voice, c.emotion));
    ASSERT_TRUE(audio) << c.voice << ": " << audio.error().text();
    const json body = ai.requests()[0].json();
    EXPECT_EQ(body["audio"]["voice_type"], c.voice_type) << c.voice;
    EXPECT_EQ(body["app"]["cluster"], c.cluster) << c.extra;
    EXPECT_EQ(body["audio"].contains("enable_emotion"), c.emotion_keys) << c.voice;
    EXPECT_EQ(body["audio"].contains("emotion"), c.emotion_keys) << c.voice;
    EXPECT_EQ(body["audio"]["speed_ratio"], c.speed) << c.emotion;
    EXPECT_EQ(body["audio"]["loudness_ratio"], c.loudness) << c.emotion;
    ASSERT_EQ(warnings.lines().size(), c.warnings) << c.voice;
    if (c.warnings) {
      EXPECT_EQ(warnings.lines()[0],
                "tessel::media::tts 火山配音收到 CosyVoice 音色 'Alex'（疑似切换供应商后旁白/角色音色残留），已回退大模型拟真音色；"
                "请在 设置→配音 改用火山音色");
    }
    // The set drops duplicates, so its size matches the five cases only if no id repeats.
    ids.insert(body["request"]["reqid"].get<std::string>());
  }
  EXPECT_EQ(ids.size(), std::size(cases)) << "request ids repeat";
}

TEST(VolcanoSpeech, Failures) {
  FakeAiServer ai;
  const std::string endpoint = ai.url("/openspeech/tts");
  // Old scripts are cleared so that the new reply is the one served. The defaults form a valid
  // request, letting a caller vary just the part under test.
  const auto speak = [&](FakeReply reply, std::string extra = R"({"appid":"a"})", std::string text = "台词") {
    ai.clear_scripts();
    ai.script("POST", "/openspeech/tts", std::move(reply));
    return request_speech("k", endpoint, "volcano_tts", extra, line(text));
  };
  struct Input {
    std::string extra, text, expected;
  };
  // The second row lacks an appid as well as text and still expects the text error, which fixes
  // the order of the two checks. Extra settings that are not JSON, or an appid that is a number or
  // blank, count as a missing App ID rather than as a parse error.
  for (const Input& in : {Input{R"({"appid":"a"})", "  \n", "配音文本为空"},
                          Input{"", "  ", "配音文本为空"},
                          Input{"not json", "台词", "字节豆包配音需配置 App ID（设置 → 配音 → 添加时填写）"},
                          Input{R"({"appid":123})", "台词", "字节豆包配音需配置 App ID（设置 → 配音 → 添加时填写）"},
                          Input{R"({"appid":"  "})", "台词", "字节豆包配音需配置 App ID（设置 → 配音 → 添加时填写）"}}) {
    ai.clear_requests();
    auto r = speak(volc_ok(), in.extra, in.text);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_invalid_input()) << in.expected;
    EXPECT_EQ(r.error().text(), in.expected);
    // A successful reply was scripted, so the refusal must come from the input check, before
    // anything is sent.
    EXPECT_EQ(ai.request_count(), 0u);
  }
  struct Case {
    FakeReply reply;
    std::string expected;
  };
  // A missing code reads as 0 and a null message as empty text, giving "code 0" with nothing after
  // the colon. The code "3000" as a string is a parse error, not a success. With status 403 the
  // plain-text body is reported as it is instead of being parsed as JSON.
  const Case cases[] = {
      {FakeReply::json({{"code", 3001}, {"message", "invalid appid"}}), "配音合成失败(code 3001): invalid appid"},
      {FakeReply::json({{"message", nullptr}}), "配音合成失败(code 0): "},
      {FakeReply::json({{"code", 3000}}), "配音响应未返回音频数据"},
      {FakeReply::json({{"code", 3000}, {"data", ""}}), "配音响应未返回音频数据"},
      {FakeReply::json({{"code", 3000}, {"data", "***"}}), "配音音频 base64 解码失败: "},
      {FakeReply::json({{"code", "3000"}}), "解析配音响应失败: "},
      {FakeReply::html(), "解析配音响应失败: "},
      {FakeReply::text("denied", "text/plain", 403), "配音合成 HTTP 403: denied"},
  };
  for (const Case& c : cases) {
    auto r = speak(c.reply);
    ASSERT_FALSE(r) << c.expected;
    // Failures after sending must not be marked as invalid input, so callers can tell them from
    // the refusals above.
    EXPECT_FALSE(r.error().is_invalid_input());
    // Only the start is compared, since the decoding and parsing errors may continue with details.
    EXPECT_TRUE(r.error().text().starts_with(c.expected)) << r.error().text();
  }
}

TEST(SpeechEndpoints, ArkIsRefusedBeforeAnyRequest) {
  FakeAiServer ai;
  ai.script("POST", "*", FakeReply::text("audio"));
  const std::string refusal =
      "配音不能用火山方舟（ark）端点——方舟没有语音合成接口（TTS 属「火山语音」另一产品线）。请改用：① "
      "字节豆包配音（火山语音）：端点 https://openspeech.bytedance.com/api/v1/tts，需 appid/cluster/access_token"
      "（用「字节豆包配音」预置重新添加才有这些字段）；② 或 硅基流动 CosyVoice：端点 https://api.siliconflow.cn/v1，"
      "模型 FunAudioLLM/CosyVoice2-0.5B（编辑当前供应商改这两项 + 填硅基流动 Key 即可）。";
  // The second address has "ARK" in upper case and in the path, so the match ignores case and is
  // not limited to the host. A request to the first would not reach the fake server; there the
  // exact refusal text is the evidence, not the request count.
  for (const std::string& endpoint : {std::string("https://ark.cn-beijing.volces.com/api/v3"), ai.url("/ARK/api/v3")}) {
    auto r = request_speech("k", endpoint, "m", "{}", line("台词"));
    ASSERT_FALSE(r) << endpoint;
    EXPECT_TRUE(r.error().is_invalid_input());
    EXPECT_EQ(r.error().text(), refusal);
  }
  EXPECT_EQ(ai.request_count(), 0u);
  // "openspeech" wins over the Ark host.
  ai.clear_scripts();
  // The path contains both words and is now the only one scripted, so success shows that the
  // Volcano protocol was chosen and the path used unchanged.
  ai.script("POST", "/openspeech/ark/tts", volc_ok());
  EXPECT_TRUE(request_speech("k", ai.url("/openspeech/ark/tts"), "m", R"({"appid":"a"})", line("台词")));
}

TEST(OpenAiSpeech, BodyVoicesAndInstructions) {
  FakeAiServer ai;
  ai.script("POST", "/v1/audio/speech", FakeReply::text("RIFFwav", "audio/wav"));
  // `body` is the complete JSON expected, and an empty `warning` means that nothing may be logged.
  struct Case {
    const char* name;
    std::string endpoint_path, model;
    SpeechRequest request;
    json body;
    std::string warning;
  };
  // Style and emotion are joined in that order, using the emotion's canonical name: 温柔 and 有点难过
  // become 温柔、悲伤.
  SpeechRequest sad = line("你好", "alex", "有点难过");
  sad.style = " 温柔 ";
  SpeechRequest styled = line("你好", "", "伤感");
  styled.style = "低沉";
  SpeechRequest glm = line("你好", "alex", "开心");
  // Asks for mp3 although the expected body says wav, because the GLM model's format is fixed.
  glm.format = "mp3";
  glm.style = "温柔";
  SpeechRequest wav = line("你好", "anna:custom");
  wav.format = " wav ";
  // Expected as "nova": the voice is trimmed and lower-cased before it is matched.
  SpeechRequest sad_nova = line("你好", " Nova ", "有点难过");
  sad_nova.style = "温柔";
  const std::string cosy = "FunAudioLLM/CosyVoice2-0.5B";
  // Three spellings of the endpoint, with and without a trailing slash or the full path, must
  // reach the same URL. The padded model is sent as given, but the voice prefix uses its trimmed
  // form. 伤感 has prosody speed 0.9 in the last test, yet its body has no speed, whereas 有点难过,
  // which also has a label, sends 0.9. GLM sends no speed even for 开心.
  const Case cases[] = {
      {"emotion and style", "/v1", cosy, sad,
       {{"model", cosy}, {"input", "请用温柔、悲伤的语气说。<|endofprompt|>你好"}, {"voice", cosy + ":alex"},
        {"response_format", "mp3"}, {"speed", 0.9}},
       ""},
      {"style only; 伤 without 伤心 has no label", "/v1/", " " + cosy + " ", styled,
       {{"model", " " + cosy + " "}, {"input", "请用低沉的语气说。<|endofprompt|>你好"}, {"voice", cosy + ":alex"},
        {"response_format", "mp3"}},
       ""},
      {"label only, colon voice kept", "/v1/audio/speech/", cosy, line("你好", "x:y", "惊讶"),
       {{"model", cosy}, {"input", "请用惊讶的语气说。<|endofprompt|>你好"}, {"voice", "x:y"}, {"response_format", "mp3"},
        {"speed", 1.1}},
       ""},
      {"plain", "/v1", cosy, wav,
       {{"model", cosy}, {"input", "你好"}, {"voice", "anna:custom"}, {"response_format", "wav"}}, ""},
      {"volcano voice replaced", "/v1", cosy, line("你好", "BV700_streaming"),
       {{"model", cosy}, {"input", "你好"}, {"voice", cosy + ":alex"}, {"response_format", "mp3"}},
       "tessel::media::tts CosyVoice 配音收到火山音色 'BV700_streaming'（疑似切换供应商后旁白/角色音色残留），已回退 alex；"
       "请在 设置→配音 改用 CosyVoice 音色"},
      {"glm ignores format, emotion and style", "/v1", "GLM-TTS", glm,
       {{"model", "GLM-TTS"}, {"input", "你好"}, {"voice", "tongtong"}, {"response_format", "wav"}},
       "tessel::media::tts glm-tts 配音收到非 glm 音色 'alex'（疑似切换供应商后残留），已回退 tongtong；请在 设置→配音 改用 glm 音色"},
      {"glm voice kept", "/v1", "glm-tts", line("你好", " jieyu "),
       {{"model", "glm-tts"}, {"input", "你好"}, {"voice", "jieyu"}, {"response_format", "wav"}}, ""},
      {"glm empty voice", "/v1", "glm-tts", line("你好"),
       {{"model", "glm-tts"}, {"input", "你好"}, {"voice", "tongtong"}, {"response_format", "wav"}}, ""},
      {"openai: its own voice, no instruction in the text", "/v1", "tts-1", sad_nova,
       {{"model", "tts-1"}, {"input", "你好"}, {"voice", "nova"}, {"response_format", "mp3"}, {"speed", 0.9}}, ""},
      {"openai: a voice of another vendor", "/v1", "tts-1-hd", line("你好", "FunAudioLLM/CosyVoice2-0.5B:alex"),
       {{"model", "tts-1-hd"}, {"input", "你好"}, {"voice", "alloy"}, {"response_format", "mp3"}},
       "tessel::media::tts OpenAI 配音收到非 OpenAI 音色 'FunAudioLLM/CosyVoice2-0.5B:alex'（疑似切换供应商后旁白/角色音色残留），"
       "已回退 alloy；请在 设置→配音 改用 OpenAI 音色"},
  };
  for (const Case& c : cases) {
    ai.clear_requests();
    Warnings warnings;
    auto audio = request_speech("sk-tts", ai.url(c.endpoint_path), c.model, "", c.request);
    ASSERT_TRUE(audio) << c.name << ": " << audio.error().text();
    EXPECT_EQ(*audio, "RIFFwav");
    // Looking up the normalized path and requiring one request checks the endpoint handling as
    // well.
    const auto seen = ai.requests("/v1/audio/speech");
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-tts");
    // Exact equality makes a missing key matter, such as `speed` in the cases that must not send
    // it.
    EXPECT_EQ(seen[0].json(), c.body) << c.name;
    EXPECT_EQ(warnings.lines(), c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
        << c.name;
  }
}

TEST(OpenAiSpeech, Failures) {
  FakeAiServer ai;
  // The extra settings are empty here, as this protocol needs no appid.
  const auto speak = [&](FakeReply reply, std::string text = "台词") {
    ai.clear_scripts();
    ai.script("POST", "/v1/audio/speech", std::move(reply));
    return request_speech("k", ai.url("/v1"), "m", "", line(text));
  };
  auto blank = speak(FakeReply::text("a"), " \t ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().is_invalid_input());
  EXPECT_EQ(blank.error().text(), "配音文本为空");
  // The blank text was refused locally; this must be checked before the calls below add requests.
  EXPECT_EQ(ai.request_count(), 0u);
  // A successful status with no bytes still counts as a failure, so callers do not receive empty
  // audio.
  EXPECT_EQ(speak(FakeReply::text("", "audio/mpeg")).error().text(), "配音合成返回空音频");
  // The 310-byte error body is cut to 300 bytes and marked with an ellipsis.
  EXPECT_EQ(speak(FakeReply::text(std::string(310, 'b'), "text/plain", 500)).error().text(),
            "配音合成 HTTP 500: " + std::string(300, 'b') + "…");
  // A port with no listener makes the connection itself fail, which has its own message, distinct
  // from an HTTP error status.
  const int closed = scrivane::test::fake_ai::unused_loopback_port();
  auto r = request_speech("k", "http://127.0.0.1:" + std::to_string(closed) + "/v1", "m", "", line("台词"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("提交配音合成失败: 连接失败")) << r.error().text();
}

TEST(SpeechEmotion, LabelsProsodyAndFormats) {
  // `label` is the identifier sent to Volcano and `name` the Chinese word used in the CosyVoice
  // instruction. `prosody` holds speed, loudness and emotion scale.
  struct Case {
    std::string text;
    std::optional<std::string_view> label, name;
    SpeechProsody prosody;
  };
  // Labels and prosody are looked up separately, so either can exist without the other: 伤感 slows
  // the speech but has no label, and 厌恶 has a label with neutral speed and loudness. 开心又想哭 is
  // labelled happy but takes the sad values 0.9 and 0.85. Scale 5 appears just for the angry rows.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt, {1.0, 1.0, 4}},
      {"平静", std::nullopt, std::nullopt, {1.0, 1.0, 4}},
      {"非常开心", "happy", "高兴", {1.05, 1.1, 4}},
      {"有点难过", "sad", "悲伤", {0.9, 0.85, 4}},
      {"伤感", std::nullopt, std::nullopt, {0.9, 0.85, 4}},
      {"愤怒", "angry", "愤怒", {1.1, 1.3, 5}},
      {"震惊", "surprise", "惊讶", {1.1, 1.15, 4}},
      {"紧张", "fear", "恐惧", {1.1, 0.9, 4}},
      {"厌恶", "hate", "厌恶", {1.0, 1.0, 4}},
      {"开心又想哭", "happy", "高兴", {0.9, 0.85, 4}},  // the two tables disagree
      {"又惊又怒", "angry", "愤怒", {1.1, 1.3, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_emotion(c.text), c.label) << c.text;
    EXPECT_EQ(emotion_label(c.text), c.name) << c.text;
    EXPECT_EQ(speech_prosody(c.text), c.prosody) << c.text;
  }
  // The upper-case name shows that the GLM match ignores case; the result agrees with the
  // response_format values in the request table.
  EXPECT_EQ(tts_audio_format_for_provider("GLM-TTS"), "wav");
  EXPECT_EQ(tts_audio_format_for_provider("FunAudioLLM/CosyVoice2-0.5B"), "mp3");
}

}  // namespace
}  // namespace tessel
