/*
 * Turns text into audio bytes with one blocking HTTP POST. request_speech picks the protocol from
 * the endpoint: "openspeech" leads to volcano_speech, whose reply is JSON with Base64 audio, an
 * Ark address is refused before anything is sent, and the rest goes to openai_speech, whose reply
 * body is the audio itself. Both protocols first replace voices left over from another vendor,
 * then turn the emotion hint into a label and prosody numbers, and share send_speech for transport
 * and status errors. Their errors leave through without_secret together with the API key.
 */
#include "tessel/media/tts.h"

#include <array>
#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "tessel/client.h"
#include "tessel/detail/text.h"
#include "tessel/media/log.h"
#include "tessel/media/wire.h"
#include "tessel/preset/catalog.h"
#include "tessel/protocol.h"
#include "tessel/secret.h"

namespace tessel {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kLogTarget = "tessel::media::tts";
// The Ark API host of the Volcano Engine presets.
constexpr std::string_view kArkApiHost = "ark.cn-beijing.volces.com";
constexpr const char* kVolcDefaultVoice = "zh_female_meilinvyou_moon_bigtts";
// In lower case because volcano_speech lower-cases the voice before the lookup; a match there
// means the voice belongs to another vendor.
constexpr std::array<std::string_view, 8> kCosyVoiceNames = {"alex", "benjamin", "charles", "david",
                                                             "anna", "bella",    "claire",  "diana"};
constexpr std::array<std::string_view, 6> kGlmVoices = {"tongtong",         "jieyu",           "tianmeng_shaonv",
                                                        "nuanyang_nvsheng", "jieshuo_nansheng", "jingdian_yueyu"};
constexpr std::array<std::string_view, 9> kOpenAiVoices = {"alloy", "ash",  "coral", "echo",   "fable",
                                                           "nova",  "onyx", "sage",  "shimmer"};
constexpr const char* kOpenAiDefaultVoice = "alloy";

MediaError message(std::string text) { return MediaError::message(std::move(text)); }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (detail::contains(text, w)) return true;
  return false;
}

// A missing preset, or one without a base URL, gives the fallback, so the refusal text always has
// an address to show.
std::string preset_base_url(std::string_view id, std::string_view fallback) {
  if (const ProviderPreset* preset = find_provider_preset(id); preset && preset->base_url) return *preset->base_url;
  return std::string(fallback);
}

std::string ark_refusal() {
  return "配音不能用火山方舟（ark）端点——方舟没有语音合成接口（TTS 属「火山语音」另一产品线）。请改用：① "
         "字节豆包配音（火山语音）：端点 " +
         preset_base_url("volc_tts", "https://openspeech.bytedance.com/api/v1/tts") +
         "，需 appid/cluster/access_token（用「字节豆包配音」预置重新添加才有这些字段）；② 或 硅基流动 "
         "CosyVoice：端点 " +
         preset_base_url("siliconflow_tts", "https://api.siliconflow.cn/v1") +
         "，模型 FunAudioLLM/CosyVoice2-0.5B（编辑当前供应商改这两项 + 填硅基流动 Key 即可）。";
}

// Unique within the process even for calls in the same millisecond.
std::string next_request_id() {
  // The counter makes the id unique and the clock only prefixes it: the first call at
  // 1700000000000 ms gives "sc-1700000000000-1". A clock set before 1970 counts as 0, so no minus
  // sign gets into the id.
  static std::atomic<std::uint64_t> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  return fmt::format("sc-{}-{}", ms, counter.fetch_add(1) + 1);
}

// The transport and status steps of both protocols.
MediaResult<HttpResponse> send_speech(const HttpRequest& req) {
  auto http = detail::client_of(build_task_client());
  if (!http) return std::unexpected(std::move(http).error());
  auto response = http->send(req);
  if (!response)
    return std::unexpected(message(fmt::format("提交配音合成失败: {}", describe_http_failure(response.error()))));
  // A failing status ends here with the service's own text, clipped, so callers only have to
  // interpret successful replies.
  if (!response->is_success()) {
    const std::string text = detail::failure_body(*response, req);
    return std::unexpected(message(fmt::format("配音合成 HTTP {}: {}", response->status(), clip_error_text(text, 300))));
  }
  return std::move(*response);
}

// A reply without a code reads as 0, which then fails the check for 3000 like any other error
// code.
struct VolcTtsResponse {
  std::int64_t code = 0;
  std::optional<std::string> message;
  std::optional<std::string> data;
};

// Checks the text and settings before building the request, so bad input costs no network call.
// The endpoint is posted to as configured apart from outer blanks; no path is added.
MediaResult<std::string> volcano_speech(const std::string& api_key, std::string_view endpoint, std::string_view extra,
                                        const SpeechRequest& request) {
  std::string appid;
  std::string cluster;
  try {
    // Only string values count: {"appid": 123} leaves appid empty and ends in the App ID error
    // below. The cluster is trimmed here, while appid is trimmed only for the emptiness check and
    // sent as written.
    json settings = json::parse(extra);
    if (settings.is_object()) {
      if (auto it = settings.find("appid"); it != settings.end() && it->is_string()) appid = it->get<std::string>();
      if (auto it = settings.find("cluster"); it != settings.end() && it->is_string())
        cluster = std::string(detail::trim(it->get_ref<const std::string&>()));
    }
  } catch (const json::exception&) {
    // Text that is not JSON holds no settings.
  }
  if (cluster.empty()) cluster = "volcano_tts";

  if (detail::trim(request.text).empty()) return std::unexpected(MediaError::invalid_input("配音文本为空"));
  if (detail::trim(appid).empty())
    return std::unexpected(MediaError::invalid_input("字节豆包配音需配置 App ID（设置 → 配音 → 添加时填写）"));

  std::string voice(detail::trim(request.voice));
  const std::string lower_voice = detail::ascii_lower(voice);
  if (voice.empty()) {
    voice = kVolcDefaultVoice;
  } else if (std::find(kCosyVoiceNames.begin(), kCosyVoiceNames.end(), lower_voice) != kCosyVoiceNames.end()) {
    detail::log_line(LogLevel::Warn, kLogTarget,
                     fmt::format("火山配音收到 CosyVoice 音色 '{}'（疑似切换供应商后旁白/角色音色残留），已回退大模型拟真音色；"
                                 "请在 设置→配音 改用火山音色",
                                 voice));
    voice = kVolcDefaultVoice;
  }

  const std::string_view emotion = detail::trim(request.emotion);
  // Speed and loudness are sent for every voice, and are 1.0 when the hint matches nothing; the
  // emotion fields below have further conditions.
  const SpeechProsody prosody = speech_prosody(emotion);
  ordered_json audio;
  audio["voice_type"] = voice;
  audio["encoding"] = "mp3";
  audio["speed_ratio"] = prosody.speed_ratio;
  audio["loudness_ratio"] = prosody.loudness_ratio;
  const std::string voice_key = detail::ascii_lower(voice);
  // The emotion fields need both a voice id of these families and a recognised hint.
  // "BV700_streaming" qualifies through its lower-cased form, and so does the default voice, which
  // ends in "_bigtts".
  const bool emotional_voice = voice_key.ends_with("_bigtts") || detail::contains(voice_key, "bv700") ||
                               detail::contains(voice_key, "bv701");
  if (auto label = detect_emotion(emotion); emotional_voice && label) {
    audio["enable_emotion"] = true;
    audio["emotion"] = *label;
    audio["emotion_scale"] = prosody.emotion_scale;
  }
  ordered_json body;
  body["app"] = {{"appid", appid}, {"token", api_key}, {"cluster", cluster}};
  body["user"] = {{"uid", "scrivane"}};
  body["audio"] = std::move(audio);
  body["request"] = {{"reqid", next_request_id()}, {"text", request.text}, {"operation", "query"}};

  // The token travels in the body too, so the request never follows a redirect.
  auto req = HttpRequest::post_json(std::string(detail::trim(endpoint)), body.dump());
  req.no_redirects();
  // The speech service wants the token after "Bearer;" with no blank.
  req.header("Authorization", "Bearer;" + api_key);
  req.cancel = request.cancel;
  auto response = send_speech(req);
  if (!response) return std::unexpected(std::move(response).error());
  auto raw = detail::whole_body(*response);
  if (!raw) return std::unexpected(message(fmt::format("解析配音响应失败: {}", raw.error())));
  auto reply = detail::read_reply(*raw, [](const json& v) {
    return VolcTtsResponse{detail::opt_int(v, "code").value_or(0), detail::opt_text(v, "message"),
                           detail::opt_text(v, "data")};
  });
  if (!reply) return std::unexpected(message(fmt::format("解析配音响应失败: {}", reply.error())));
  // A successful HTTP status is not enough: only code 3000 means audio was made, and any other
  // code is reported with the service's message.
  if (reply->code != 3000)
    return std::unexpected(message(fmt::format("配音合成失败(code {}): {}", reply->code, reply->message.value_or(""))));
  if (!reply->data || reply->data->empty()) return std::unexpected(message("配音响应未返回音频数据"));
  auto audio_bytes = detail::base64_decode(*reply->data);
  if (!audio_bytes) return std::unexpected(message(fmt::format("配音音频 base64 解码失败: {}", audio_bytes.error())));
  // Checked again after decoding, so a caller never gets a success with no audio in it.
  if (audio_bytes->empty()) return std::unexpected(message("配音合成返回空音频"));
  return std::move(*audio_bytes);
}

// GLM takes a bare voice name; other models get "model:voice", so "anna" with model
// FunAudioLLM/CosyVoice2-0.5B becomes "FunAudioLLM/CosyVoice2-0.5B:anna". An empty voice becomes
// tongtong or "model:alex".
std::string openai_voice(std::string_view model, std::string_view requested, bool glm) {
  const std::string voice(detail::trim(requested));
  if (glm) {
    if (voice.empty()) return "tongtong";
    // Compared as typed, without lower-casing, so "Tongtong" takes the fallback and logs the
    // warning.
    if (std::find(kGlmVoices.begin(), kGlmVoices.end(), voice) != kGlmVoices.end()) return voice;
    detail::log_line(LogLevel::Warn, kLogTarget,
                     fmt::format("glm-tts 配音收到非 glm 音色 '{}'（疑似切换供应商后残留），已回退 tongtong；请在 "
                                 "设置→配音 改用 glm 音色",
                                 voice));
    return "tongtong";
  }
  const std::string_view trimmed_model = detail::trim(model);
  const std::string lower = detail::ascii_lower(voice);
  // Must come before the colon and prefix steps, which would otherwise pass a Volcano voice such
  // as "BV700_streaming" on as a voice of this model.
  if (lower.starts_with("bv") || lower.ends_with("_streaming") || lower.ends_with("_bigtts")) {
    detail::log_line(LogLevel::Warn, kLogTarget,
                     fmt::format("CosyVoice 配音收到火山音色 '{}'（疑似切换供应商后旁白/角色音色残留），已回退 alex；"
                                 "请在 设置→配音 改用 CosyVoice 音色",
                                 voice));
    return fmt::format("{}:alex", trimmed_model);
  }
  // An id that already has a colon is kept whole, including the model named in it, even if that
  // differs from the current model.
  if (voice.find(':') != std::string::npos) return voice;
  if (!voice.empty()) return fmt::format("{}:{}", trimmed_model, voice);
  return fmt::format("{}:alex", trimmed_model);
}

// The OpenAI service's own voice names; anything else, a CosyVoice
// "model:voice" id included, is left over from another vendor.
std::string openai_service_voice(std::string_view requested) {
  // Lower-cased for the lookup and for sending: " Alloy " goes out as "alloy". The warning shows
  // the voice as it was requested, without outer blanks.
  const std::string voice = detail::ascii_lower(detail::trim(requested));
  if (voice.empty()) return kOpenAiDefaultVoice;
  if (std::find(kOpenAiVoices.begin(), kOpenAiVoices.end(), voice) != kOpenAiVoices.end()) return voice;
  detail::log_line(LogLevel::Warn, kLogTarget,
                   fmt::format("OpenAI 配音收到非 OpenAI 音色 '{}'（疑似切换供应商后旁白/角色音色残留），已回退 alloy；"
                               "请在 设置→配音 改用 OpenAI 音色",
                               detail::trim(requested)));
  return kOpenAiDefaultVoice;
}

// Style 温柔 with label 高兴 gives "请用温柔、高兴的语气说。". With neither there is no instruction at all, so the
// caller adds no marker to the text.
std::optional<std::string> speaking_instruction(std::string_view style, std::optional<std::string_view> label) {
  if (label && !style.empty()) return fmt::format("请用{}、{}的语气说。", style, *label);
  if (label) return fmt::format("请用{}的语气说。", *label);
  if (!style.empty()) return fmt::format("请用{}的语气说。", style);
  return std::nullopt;
}

// Serves three kinds of model that differ in voice, format and how emotion travels: GLM, the
// OpenAI service, and the rest, treated as CosyVoice. GLM is decided first, so a model name
// containing "glm" is never handled as OpenAI, whatever the endpoint.
MediaResult<std::string> openai_speech(const std::string& api_key, std::string_view endpoint, std::string_view model,
                                       const SpeechRequest& request) {
  if (detail::trim(request.text).empty()) return std::unexpected(MediaError::invalid_input("配音文本为空"));
  const std::string lower_model = detail::ascii_lower(model);
  const bool glm = detail::contains(lower_model, "glm");
  const bool openai = !glm && is_openai_speech(endpoint, model);
  // GLM always asks for wav and ignores the requested format, in step with
  // tts_audio_format_for_provider; for other models a blank format means mp3.
  std::string format = glm ? "wav" : std::string(detail::trim(request.format));
  if (format.empty()) format = "mp3";
  const std::string voice = openai ? openai_service_voice(request.voice) : openai_voice(model, request.voice, glm);

  const std::string_view emotion = detail::trim(request.emotion);
  // GLM gets neither label nor instruction, which also keeps the speed out of its body and leaves
  // its text untouched.
  const auto label = glm ? std::nullopt : emotion_label(emotion);
  const auto instruction = glm ? std::nullopt : speaking_instruction(detail::trim(request.style), label);
  // The OpenAI service would speak an instruction in the text aloud: its
  // newer models take it as a field of its own, tts-1 none at all, and
  // those newer models ignore the speed.
  const bool instructs_apart = openai && !lower_model.starts_with("tts-");
  std::string input = request.text;
  // For CosyVoice the instruction precedes the text, as in "请用高兴的语气说。<|endofprompt|>你好"; the
  // marker separates what is obeyed from what is spoken.
  if (instruction && !openai) input = fmt::format("{}<|endofprompt|>{}", *instruction, request.text);

  ordered_json body;
  body["model"] = model;
  body["input"] = input;
  body["voice"] = voice;
  body["response_format"] = format;
  // Tied to the label, not to the prosody: the hint 受伤 has no label, so no speed is sent although
  // speech_prosody would give 0.9. With a label, tts-1 gets the speed alone, and gpt-4o-mini-tts
  // gets the instructions alone.
  if (label && !instructs_apart) body["speed"] = speech_prosody(emotion).speed_ratio;
  if (instruction && instructs_apart) body["instructions"] = *instruction;

  std::string url = detail::trim_slashes(endpoint);
  if (!url.ends_with("/audio/speech")) url += "/audio/speech";
  auto req = HttpRequest::post_json(std::move(url), body.dump());
  req.bearer(api_key);
  req.cancel = request.cancel;
  auto response = send_speech(req);
  if (!response) return std::unexpected(std::move(response).error());
  // The body is taken as raw audio; only emptiness is checked, not whether it is in the requested
  // format.
  auto bytes = response->bytes();
  if (!bytes) return std::unexpected(message(fmt::format("读取配音音频字节失败: {}", describe_http_failure(bytes.error()))));
  if (bytes->empty()) return std::unexpected(message("配音合成返回空音频"));
  return std::move(*bytes);
}

}  // namespace

MediaResult<std::string> request_speech(std::string api_key, std::string_view endpoint, std::string_view model,
                                        std::string_view extra, const SpeechRequest& request) {
  const std::string lower = detail::ascii_lower(endpoint);
  MediaResult<std::string> audio;
  // The order decides mixed addresses: an endpoint with both "openspeech" and "/ark" is sent to
  // the speech service, not refused.
  if (detail::contains(lower, "openspeech"))
    audio = volcano_speech(api_key, endpoint, extra, request);
  else if (detail::contains(lower, kArkApiHost) || detail::contains(lower, "/ark"))
    return std::unexpected(MediaError::invalid_input(ark_refusal()));
  else
    audio = openai_speech(api_key, endpoint, model, request);
  // Failure texts can quote the service's reply, so the key is handed over here for removal from
  // the error.
  if (!audio) return std::unexpected(without_secret(std::move(audio).error(), api_key));
  return audio;
}

// Returns the code the Volcano request sends as its emotion. Groups are tried in order and the
// first substring match wins, so 悲喜交加 is "happy" because 喜 is tried before 悲. The words are
// Chinese only: the hint "happy" itself matches nothing.
std::optional<std::string_view> detect_emotion(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (contains_any(text, {"开心", "高兴", "喜", "快乐"})) return "happy";
  if (contains_any(text, {"悲", "难过", "伤心", "哭"})) return "sad";
  if (contains_any(text, {"怒", "愤", "生气"})) return "angry";
  if (contains_any(text, {"惊讶", "震惊", "吃惊"})) return "surprise";
  if (contains_any(text, {"恐", "惧", "害怕", "紧张"})) return "fear";
  if (contains_any(text, {"厌", "恶", "嫌"})) return "hate";
  return std::nullopt;
}

// Gives the Chinese name used in the spoken instruction. Each code from detect_emotion needs an
// entry in the table; one added without a name would silently lose its label, and with it the
// instruction and speed.
std::optional<std::string_view> emotion_label(std::string_view text) {
  auto label = detect_emotion(text);
  if (!label) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"happy", "高兴"}, {"sad", "悲伤"}, {"angry", "愤怒"}, {"surprise", "惊讶"}, {"fear", "恐惧"}, {"hate", "厌恶"},
  };
  for (const auto& [code, name] : kNames)
    if (code == *label) return name;
  return std::nullopt;
}

SpeechProsody speech_prosody(std::string_view text) {
  // Its own order, and 伤 where detect_emotion has 伤心: one hint can get the
  // happy label and the sad prosody.
  if (contains_any(text, {"怒", "愤", "生气"})) return {1.1, 1.3, 5};
  if (contains_any(text, {"悲", "难过", "伤", "哭"})) return {0.9, 0.85, 4};
  if (contains_any(text, {"恐", "惧", "害怕", "紧张"})) return {1.1, 0.9, 4};
  if (contains_any(text, {"惊讶", "震惊", "吃惊"})) return {1.1, 1.15, 4};
  if (contains_any(text, {"开心", "高兴", "喜", "快乐"})) return {1.05, 1.1, 4};
  // Also the result for 厌恶: it has the label "hate" but no row here, so its speed and loudness
  // stay neutral.
  return {1.0, 1.0, 4};
}

// The model name alone is enough, so "tts-1-hd" or "gpt-4o-mini-tts" behind another host follows
// the OpenAI rules; at api.openai.com any model does.
bool is_openai_speech(std::string_view endpoint, std::string_view model) {
  const std::string m = detail::ascii_lower(detail::trim(model));
  if (m.starts_with("tts-1") || (m.starts_with("gpt-") && detail::contains(m, "tts"))) return true;
  return detail::contains(detail::ascii_lower(endpoint), "api.openai.com");
}

// Has to use the same "glm" test as openai_speech, or the audio would be labelled with a format it
// does not have. It does not see a format set in the request itself.
std::string_view tts_audio_format_for_provider(std::string_view model) {
  return detail::contains(detail::ascii_lower(model), "glm") ? "wav" : "mp3";
}

}  // namespace tessel
