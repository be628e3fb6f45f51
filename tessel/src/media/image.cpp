/*
 * Gets one image for a text prompt through either of two provider protocols, and shrinks large
 * images held in data URLs. The endpoint decides the protocol when the client is made. Generation
 * then sends a JSON request and takes the picture from the reply or, for DashScope, polls a task
 * until it ends and downloads the result. Steps hand back a value or an error with its user text,
 * and an error ends the call, except that a download gets a second try. libvips has to be started
 * before its other functions are called, which the compaction path does itself.
 */
#include "tessel/media/image.h"
#include "tessel/media/vips_ref.h"

#include <vips/vips.h>

#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "tessel/detail/text.h"
#include "tessel/media/log.h"
#include "tessel/secret.h"
#include "tessel/media/wire.h"
#include "tessel/protocol.h"

namespace tessel {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::string_view kLogTarget = "tessel::media::image";
// The first query goes out at once and a wait precedes each later one, so a task that does not end
// costs 99 waits of 3 s, 297 s, plus the time of 100 requests.
constexpr int kDashMaxPolls = 100;
constexpr auto kDashPollInterval = 3000ms;
constexpr int kDownloadAttempts = 2;
constexpr auto kDownloadRetryDelay = 1000ms;

MediaError message(std::string text) { return MediaError::message(std::move(text)); }

// An empty string counts as missing, so an item with an empty b64_json and a filled url is still
// downloaded.
bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

// ---- reply records ----

struct ImageItem {
  std::optional<std::string> url;
  std::optional<std::string> b64_json;
};

std::vector<ImageItem> read_image_items(const json& object, const char* key) {
  std::vector<ImageItem> items;
  const json* list = detail::opt_array(object, key);
  if (!list) return items;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json& item = detail::object_item(*list, i);
    items.push_back({detail::opt_text(item, "url"), detail::opt_text(item, "b64_json")});
  }
  return items;
}

// Replies put the pictures under `images` or under `data`; both lists are read here and
// generate_openai chooses between them.
struct ImageResponse {
  std::vector<ImageItem> images;
  std::optional<std::int64_t> seed;
  std::vector<ImageItem> data;
};

ImageResponse read_image_response(const json& v) {
  ImageResponse r;
  r.images = read_image_items(v, "images");
  r.seed = detail::opt_int(v, "seed");
  r.data = read_image_items(v, "data");
  return r;
}

// An entry of result_urls is empty when that result carries no url, so positions match the reply's
// list and the reader has to skip the empty ones.
struct DashImageOutput {
  std::optional<std::string> task_id;
  std::optional<std::string> task_status;
  std::vector<std::optional<std::string>> result_urls;
  std::optional<std::string> message;
};

// The outer message explains a submission that gave no task, the one inside `output` a task that
// failed.
struct DashImageResponse {
  std::optional<DashImageOutput> output;
  std::optional<std::string> message;
};

DashImageResponse read_dash_image_response(const json& v) {
  DashImageResponse r;
  if (const json* out = detail::opt_object(v, "output")) {
    DashImageOutput o;
    o.task_id = detail::opt_text(*out, "task_id");
    o.task_status = detail::opt_text(*out, "task_status");
    if (const json* results = detail::opt_array(*out, "results"))
      for (std::size_t i = 0; i < results->size(); ++i)
        o.result_urls.push_back(detail::opt_text(detail::object_item(*results, i), "url"));
    o.message = detail::opt_text(*out, "message");
    r.output = std::move(o);
  }
  r.message = detail::opt_text(v, "message");
  return r;
}

// ---- OpenAI-style images ----

std::string openai_images_url(std::string_view endpoint) {
  std::string base = detail::trim_slashes(endpoint);
  if (base.ends_with("/images/generations")) return base;
  return base + "/images/generations";
}

std::string rejected_image_message(int status, std::string_view body, std::string_view model) {
  // Two ways to match: `low` searches the lowercased copy for English words in any case, `has` the
  // body as sent. Chinese words go through `has`, since lowercasing does not change them.
  const std::string lower = detail::ascii_lower(body);
  auto has = [&](std::string_view s) { return detail::contains(body, s); };
  auto low = [&](std::string_view s) { return detail::contains(lower, s); };

  // Comes before the switch, so that a 400 whose body says "does not exist" gets the advice about
  // the model name and not the general text for 400.
  if (status == 404 || has("InvalidEndpointOrModel") || has("does not exist") || (has("model") && has("Not Found")))
    return fmt::format(
        "出图失败：模型「{}」不存在或未开通。请到 设置 → 生图 把模型改成你在服务商控制台已开通的模型 ID"
        "（火山方舟 Seedream 带日期后缀，需与控制台「开通模型」一致）。原始响应 HTTP {}: {}",
        model, status, clip_error_text(body, 200));

  const bool quota = low("insufficient") || low("quota") || has("余额");
  const bool moderation =
      low("sensitive") || low("moderation") || low("risk") || low("content_policy") || has("审核");
  // Stays null for a 401 without a sign of a spent balance and for statuses that have no case.
  // These get the plain text at the end, which quotes the body with a limit of 300 in place of
  // 200.
  const char* hint = nullptr;
  switch (status) {
    case 400:
      // Balance is tested before moderation: a 400 body with both "quota" and "risk" is reported
      // as a spent balance.
      if (quota)
        hint = "供应商余额不足，请充值后重试";
      else if (moderation || has("违规") || low("fail_to_fetch_task") || low("upstream returned status"))
        hint =
            "该出图请求被供应商拒绝（通常是内容安全审核：提示词/参考图含露肤、暴力、政治等敏感元素）。"
            "建议：① 调整提示词与参考图重试；② 或改用其他生图供应商（如火山方舟）";
      else
        hint = "出图被供应商拒绝（参数或内容不被接受）。建议调整提示词/尺寸或换供应商重试";
      break;
    case 401:
      if (quota) hint = "供应商余额不足或无权调用该模型，请充值 / 确认该 Key 已开通此生图模型";
      break;
    case 403:
      hint = quota ? "供应商余额不足或无权调用该模型，请充值 / 确认该 Key 已开通此生图模型"
                   : "无权调用该生图模型（Key 未开通或越权），请在供应商后台确认权限";
      break;
    case 413: hint = "请求体过大（参考图过大），请压缩参考图后重试"; break;
    case 429: hint = "供应商限流，请稍后重试"; break;
    default: break;
  }
  if (hint) return fmt::format("出图失败（HTTP {}）：{}。原始响应：{}", status, hint, clip_error_text(body, 200));
  return fmt::format("出图 HTTP {}: {}", status, clip_error_text(body, 300));
}

// One blocking request whose reply holds the picture or its address. Inline base64 is preferred,
// as it needs no second request. The seed handed back is the one in the reply, not the requested
// one.
MediaResult<GeneratedImage> generate_openai(const ImageClient& client, const HttpClient& http,
                                            const ImageRequest& request, Clock& clock) {
  ordered_json body;
  body["model"] = client.model;
  body["prompt"] = request.prompt;
  if (!request.negative_prompt.empty()) body["negative_prompt"] = request.negative_prompt;
  body["image_size"] = request.size;
  body["batch_size"] = 1;
  if (request.seed) body["seed"] = *request.seed;
  // The shape of `image` follows the count: one reference goes out as a plain string, two or more
  // as an array, and none leaves the field out.
  if (request.reference_images.size() == 1)
    body["image"] = request.reference_images.front();
  else if (!request.reference_images.empty())
    body["image"] = request.reference_images;

  auto req = HttpRequest::post_json(openai_images_url(client.endpoint), body.dump());
  req.bearer(client.api_key);
  req.cancel = request.cancel;
  auto response = http.send(req);
  if (!response)
    return std::unexpected(message(fmt::format("出图请求失败: {}", describe_http_failure(response.error()))));
  if (!response->is_success()) {
    const std::string text = detail::failure_body(*response, req);
    return std::unexpected(message(rejected_image_message(response->status(), text, client.model)));
  }
  auto raw = detail::whole_body(*response);
  if (!raw) return std::unexpected(message(fmt::format("解析出图响应失败: {}", raw.error())));
  auto reply = detail::read_reply(*raw, read_image_response);
  if (!reply) return std::unexpected(message(fmt::format("解析出图响应失败: {}", reply.error())));

  // One picture was asked for, so the first entry is taken; `data` counts only when `images` is
  // empty.
  const ImageItem* item = !reply->images.empty() ? &reply->images.front()
                          : !reply->data.empty() ? &reply->data.front()
                                                 : nullptr;
  if (!item)
    return std::unexpected(message(
        "出图失败：供应商返回成功但未给出图片（通常是内容安全审核拦截，或额度异常）。建议：① 调整提示词 / "
        "参考图，避开露肤、暴力、政治等敏感元素重试；② 或改用其他生图供应商（如火山方舟）"));

  if (present(item->b64_json)) {
    auto bytes = detail::base64_decode(detail::trim(*item->b64_json));
    if (!bytes) return std::unexpected(message(fmt::format("图片 base64 解码失败: {}", bytes.error())));
    // A value here means refusal. The check has to come before the extension is read from the
    // signature, which answers png for bytes it does not know.
    if (auto bad = check_image_bytes(*bytes, "供应商内联返回(b64_json)")) return std::unexpected(message(*bad));
    // The reply does not name the format; the bytes do.
    std::string ext(image_extension_by_signature(*bytes));
    return GeneratedImage{std::move(*bytes), std::move(ext), reply->seed};
  }
  if (present(item->url)) {
    auto image = download_image(http, *item->url, "下载出图结果", clock);
    if (!image) return std::unexpected(std::move(image).error());
    return GeneratedImage{std::move(image->bytes), std::move(image->extension), reply->seed};
  }
  return std::unexpected(message("出图响应缺少图片 URL"));
}

// ---- DashScope text-to-image task ----

std::string dash_size(std::string_view size) {
  // DashScope writes sizes with an asterisk: 1024x768 becomes 1024*768.
  std::string out(size);
  for (char& c : out)
    if (c == 'x' || c == 'X') c = '*';
  return out;
}

// One DashScope reply: sending, status and parsing, each with its own text.
struct DashTexts {
  const char* send;   // "{}" ← describe_http_failure
  const char* status; // "{} {}" ← status, clipped body
  const char* parse;  // "{}" ← parser text
};

// Serves both submitting and polling. The texts are run-time values, hence fmt::runtime: a
// placeholder that does not fit its arguments is not caught by the compiler but throws
// fmt::format_error, so keep each text to the arguments noted in DashTexts.
MediaResult<DashImageResponse> dash_exchange(const HttpClient& http, const HttpRequest& req, const DashTexts& texts) {
  auto response = http.send(req);
  if (!response)
    return std::unexpected(message(fmt::format(fmt::runtime(texts.send), describe_http_failure(response.error()))));
  if (!response->is_success()) {
    const std::string text = detail::failure_body(*response, req);
    return std::unexpected(
        message(fmt::format(fmt::runtime(texts.status), response->status(), clip_error_text(text, 300))));
  }
  auto raw = detail::whole_body(*response);
  if (!raw) return std::unexpected(message(fmt::format(fmt::runtime(texts.parse), raw.error())));
  auto reply = detail::read_reply(*raw, read_dash_image_response);
  if (!reply) return std::unexpected(message(fmt::format(fmt::runtime(texts.parse), reply.error())));
  return std::move(*reply);
}

// Submits a task, then polls it until it ends. A failed request, a bad status or an unreadable
// reply while polling ends the call at once; a readable reply without a task_status merely uses up
// one poll.
MediaResult<GeneratedImage> generate_dashscope(const ImageClient& client, const HttpClient& http,
                                               const ImageRequest& request, Clock& clock) {
  json input = {{"prompt", request.prompt}};
  if (!request.negative_prompt.empty()) input["negative_prompt"] = request.negative_prompt;
  json parameters = {{"size", dash_size(request.size)}, {"n", 1}};
  if (request.seed) parameters["seed"] = *request.seed;
  ordered_json body;
  body["model"] = client.model;
  body["input"] = std::move(input);
  body["parameters"] = std::move(parameters);

  const std::string base = detail::trim_slashes(client.endpoint);
  auto submit = HttpRequest::post_json(base + "/services/aigc/text2image/image-synthesis", body.dump());
  submit.bearer(client.api_key);
  submit.header("X-DashScope-Async", "enable");
  submit.cancel = request.cancel;
  auto created = dash_exchange(http, submit, {"提交文生图任务失败: {}", "文生图提交 HTTP {}: {}", "解析文生图任务创建响应失败: {}"});
  if (!created) return std::unexpected(std::move(created).error());
  if (!created->output || !present(created->output->task_id)) {
    std::string text = "文生图任务创建未返回 task_id";
    if (created->message) text += ": " + *created->message;
    return std::unexpected(message(std::move(text)));
  }
  const std::string task_id = *created->output->task_id;

  for (int poll = 0; poll < kDashMaxPolls; ++poll) {
    if (poll > 0) clock.sleep_for(kDashPollInterval);
    auto req = HttpRequest::get(base + "/tasks/" + task_id);
    req.bearer(client.api_key);
    req.cancel = request.cancel;
    auto state = dash_exchange(http, req, {"查询文生图任务失败: {}", "文生图查询 HTTP {}: {}", "解析文生图任务状态失败: {}"});
    if (!state) return std::unexpected(std::move(state).error());
    if (!state->output || !state->output->task_status) continue;
    const DashImageOutput& out = *state->output;
    const std::string& status = *out.task_status;
    if (status == "SUCCEEDED") {
      const std::string* url = nullptr;
      for (const auto& u : out.result_urls)
        if (present(u)) {
          url = &*u;
          break;
        }
      if (!url) return std::unexpected(message("文生图成功但未返回图片 URL"));
      auto image = download_image(http, *url, "下载文生图结果", clock);
      if (!image) return std::unexpected(std::move(image).error());
      // No seed is read from DashScope replies, so the requested one is handed back, empty when
      // none was given.
      return GeneratedImage{std::move(image->bytes), std::move(image->extension), request.seed};
    }
    // These three end the wait with an error; another status, such as PENDING, goes round again.
    if (status == "FAILED" || status == "CANCELED" || status == "UNKNOWN")
      return std::unexpected(message(fmt::format("文生图任务失败: {}", out.message.value_or("未知原因"))));
  }
  return std::unexpected(message("文生图任务超时（>300s 未完成）"));
}

// ---- downloads ----

std::string extension_for_download(std::string_view url, const std::optional<std::string>& content_type) {
  // The query is cut off first, so that "a.jpeg?x=1" still ends in its extension. The name wins
  // over the content type, jpeg is folded into jpg, and png is the answer when neither tells.
  std::string path = detail::ascii_lower(url.substr(0, url.find('?')));
  for (std::string_view ext : {"png", "jpeg", "jpg", "webp"}) {
    // The strict size test keeps the index of the dot from wrapping below zero when the path is
    // just "png".
    if (path.size() > ext.size() && path.ends_with(ext) && path[path.size() - ext.size() - 1] == '.')
      return ext == "jpeg" ? "jpg" : std::string(ext);
  }
  if (!content_type) return "png";
  const std::string type = detail::ascii_lower(*content_type);
  if (detail::contains(type, "png")) return "png";
  if (detail::contains(type, "webp")) return "webp";
  if (detail::contains(type, "jpeg") || detail::contains(type, "jpg")) return "jpg";
  return "png";
}

bool is_web_url(std::string_view url) {
  const std::string lower = detail::ascii_lower(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

// The body, refused once it passes the download cap.
std::expected<std::string, std::string> capped_body(HttpResponse& response) {
  constexpr auto kTooLarge = "图片超过 64 MiB 上限";
  if (auto length = response.header("Content-Length")) {
    try {
      // Refuses by the announced length before the body is read; the sum in the loop covers a
      // header that is absent or wrong.
      if (std::stoull(*length) > kMaxImageDownloadBytes) return std::unexpected(std::string(kTooLarge));
    } catch (const std::exception&) {
      // A malformed length is left to the transfer itself.
    }
  }
  std::string all;
  while (true) {
    auto chunk = response.next_chunk();
    if (!chunk) return std::unexpected(describe_http_failure(chunk.error()));
    if (!*chunk) return all;
    // Tested before the append, so `all` stays within the cap; a body of exactly the cap passes.
    if (all.size() + (*chunk)->size() > kMaxImageDownloadBytes) return std::unexpected(std::string(kTooLarge));
    all += **chunk;
  }
}

MediaResult<DownloadedImage> download_once(const HttpClient& http, std::string_view url, std::string_view label) {
  // Sent without the API key, as the address may belong to another host.
  auto response = http.send(HttpRequest::get(std::string(url)));
  if (!response)
    return std::unexpected(message(fmt::format("{}失败: {}", label, describe_http_failure(response.error()))));
  if (!response->is_success()) return std::unexpected(message(fmt::format("{} HTTP {}", label, response->status())));
  std::string extension = extension_for_download(url, response->header("Content-Type"));
  auto bytes = capped_body(*response);
  if (!bytes) return std::unexpected(message(fmt::format("读取出图字节失败: {}", bytes.error())));
  if (auto bad = check_image_bytes(*bytes, "结果图下载")) return std::unexpected(message(*bad));
  return DownloadedImage{std::move(*bytes), std::move(extension)};
}

// ---- compaction ----


bool starts_with_bytes(std::string_view data, std::string_view sig, std::size_t at = 0) {
  // The size test comes first because substr throws when `at` lies beyond the end. Offset 8
  // reaches the WEBP tag, which follows RIFF and four size bytes.
  return data.size() >= at + sig.size() && data.substr(at, sig.size()) == sig;
}

// Decodes a PNG, JPEG or WebP file into 8-bit RGB pixels in memory.
bool decode_rgb(const std::string& data, VipsRef& rgb) {
  // The loaders keep a pointer into `data` and decode lazily, so `data` must stay unchanged until
  // the copy to memory below. Other formats, GIF for one, give false without a libvips error.
  VipsRef loaded;
  int rc;
  if (starts_with_bytes(data, "\x89PNG\r\n\x1a\n"))
    rc = vips_pngload_buffer(const_cast<char*>(data.data()), data.size(), loaded.out(), nullptr);
  else if (starts_with_bytes(data, "\xFF\xD8\xFF"))
    rc = vips_jpegload_buffer(const_cast<char*>(data.data()), data.size(), loaded.out(), nullptr);
  else if (starts_with_bytes(data, "RIFF") && starts_with_bytes(data, "WEBP", 8))
    rc = vips_webpload_buffer(const_cast<char*>(data.data()), data.size(), loaded.out(), nullptr);
  else
    return false;
  if (rc != 0) return false;
  VipsRef srgb, three, bytes;
  // The band count is tested after this conversion because it can change it: grey plus alpha comes
  // in with two bands and leaves with four.
  if (vips_colourspace(loaded.get(), srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) return false;
  VipsImage* colour = srgb.get();
  if (colour->Bands > 3) {
    // Alpha is dropped, not composited, as a plain RGB conversion does.
    if (vips_extract_band(colour, three.out(), 0, "n", 3, nullptr) != 0) return false;
    colour = three.get();
  }
  if (vips_cast_uchar(colour, bytes.out(), nullptr) != 0) return false;
  // Decode once, here: the scaled attempts all read these pixels.
  VipsImage* memory = vips_image_copy_memory(bytes.get());
  if (!memory) return false;
  rgb.reset(memory);
  return true;
}

std::optional<std::string> encode_jpeg_within(VipsImage* rgb, int bound) {
  const double w = rgb->Xsize, h = rgb->Ysize;
  // Fits the image to a square of side `bound`: 4000x3000 and 1280 give 0.32, so 1280x960.
  const double factor = std::min(bound / w, bound / h);
  const int nw = std::max(1, static_cast<int>(std::lround(w * factor)));
  // The lower limit of 1 matters for thin images: 10000x2 at bound 512 rounds to height 0.
  const int nh = std::max(1, static_cast<int>(std::lround(h * factor)));
  VipsRef scaled;
  if (vips_resize(rgb, scaled.out(), nw / w, "vscale", nh / h, nullptr) != 0) return std::nullopt;
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_jpegsave_buffer(scaled.get(), &buffer, &length, "Q", 80, "strip", TRUE, nullptr) != 0)
    return std::nullopt;
  // libvips allocates the buffer through GLib, so it is copied into the string and then released
  // with g_free.
  std::string jpeg(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return jpeg;
}

}  // namespace

// ---- public interface ----

ImageClient tag_image_endpoint(std::string endpoint, std::string model, std::string api_key) {
  ImageClient client;
  // Decided by the endpoint's text, in any letter case and at any position, and before the string
  // is moved away below.
  client.protocol = detail::contains(detail::ascii_lower(endpoint), "dashscope") ? ImageProtocol::DashScope
                                                                                 : ImageProtocol::OpenAiImages;
  client.endpoint = std::move(endpoint);
  client.model = std::move(model);
  client.api_key = std::move(api_key);
  client.http_client = build_image_client();
  return client;
}

ImageRequest default_image_request() { return ImageRequest{}; }

// Error texts quote provider replies, which may repeat the key, so failures of both generators
// pass through without_secret here.
MediaResult<GeneratedImage> generate_image(const ImageClient& client, const ImageRequest& request, Clock& clock) {
  auto http = detail::client_of(client.http_client);
  if (!http) return std::unexpected(std::move(http).error());
  auto image = client.protocol == ImageProtocol::DashScope ? generate_dashscope(client, *http, request, clock)
                                                            : generate_openai(client, *http, request, clock);
  if (!image) return std::unexpected(without_secret(std::move(image).error(), client.api_key));
  return image;
}

// Returns the first success or the last error. After a failed first try it waits 1 s and tries
// once more, whatever the failure was, a 404 or a body that is no image included.
MediaResult<DownloadedImage> download_image(const HttpClient& http, std::string_view url, std::string_view label,
                                            Clock& clock) {
  // The URL comes from a provider's reply: only web addresses are fetched.
  if (!is_web_url(url))
    return std::unexpected(
        message(fmt::format("{}失败: 只能下载 http/https 地址，收到 {}", label, clip_error_text(url, 80))));
  MediaResult<DownloadedImage> result = std::unexpected(message(""));
  for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
    if (attempt > 1) {
      clock.sleep_for(kDownloadRetryDelay);
      detail::log_line(LogLevel::Warn, kLogTarget,
                       fmt::format("{}下载失败，重试第 {} 次（图已生成，重试不重复计费）", label, attempt - 1));
    }
    result = download_once(http, url, label);
    if (result) return result;
  }
  return result;
}

// The result is the reason for refusal; nullopt means accepted. The tests run in order: nothing at
// all, fewer than 1024 bytes, unknown signature. A real PNG of 1023 bytes is thus refused too.
std::optional<std::string> check_image_bytes(std::string_view bytes, std::string_view label) {
  if (bytes.empty())
    return fmt::format(
        "出图失败：{}返回了空内容（0 字节）。通常是供应商内容审核拦截、额度异常或中转站回源失败。建议：① "
        "调整提示词/参考图重试；② 或改用其他生图供应商",
        label);
  if (bytes.size() < 1024)
    return fmt::format("出图失败：{}返回的内容只有 {} 字节，不是有效图片（通常是错误页或占位内容）。请重试或更换生图供应商",
                       label, bytes.size());
  if (starts_with_bytes(bytes, "\x89PNG") || starts_with_bytes(bytes, "\xFF\xD8\xFF") ||
      starts_with_bytes(bytes, "GIF8") || starts_with_bytes(bytes, "BM") ||
      (starts_with_bytes(bytes, "RIFF") && starts_with_bytes(bytes, "WEBP", 8)))
    return std::nullopt;
  // The start may be binary, or byte 120 may fall inside a character, so it is made valid UTF-8
  // before it enters the message.
  return fmt::format("出图失败：{}返回的内容不是有效图片格式（非 PNG/JPEG/WEBP）。内容开头：{}", label,
                     clip_error_text(detail::utf8_lossy(bytes.substr(0, 120)), 120));
}

std::string_view image_extension_by_signature(std::string_view bytes) {
  if (starts_with_bytes(bytes, "\xFF\xD8\xFF")) return "jpg";
  if (starts_with_bytes(bytes, "RIFF") && starts_with_bytes(bytes, "WEBP", 8)) return "webp";
  return "png";
}

// Best effort: text that is no base64 data URL, holds a small image, or fails to decode or encode
// comes back unchanged, with no error to the caller.
std::string compact_image_data_url(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::string(text);
  if (!detail::contains(text.substr(0, comma), "base64")) return std::string(text);
  auto data = detail::base64_decode(detail::trim(text.substr(comma + 1)));
  // Compares decoded bytes against 350 KiB; the base64 text of such an image is about a third
  // longer.
  if (!data || data->size() <= 358400) return std::string(text);
  if (!image_library_ready()) return std::string(text);
  VipsRef rgb;
  if (!decode_rgb(*data, rgb)) {
    // libvips gathers its messages in one buffer for the process; clearing it keeps this failure
    // out of a later report.
    vips_error_clear();
    return std::string(text);
  }
  // Goes from large to small and stops at the first JPEG of at most 400 KiB. If 1280 gives 600 KiB
  // and 1024 gives 380 KiB, the 1024 version is returned; 512 is taken at any size. Each try
  // scales the original pixels, not the previous JPEG, so losses do not add up.
  for (int bound : {1280, 1024, 768, 512}) {
    auto jpeg = encode_jpeg_within(rgb.get(), bound);
    if (!jpeg) {
      vips_error_clear();
      return std::string(text);
    }
    if (bound == 512 || jpeg->size() <= 409600) return "data:image/jpeg;base64," + detail::base64_encode(*jpeg);
  }
  return std::string(text);
}

bool image_library_ready() {
  // The start-up runs once per process; concurrent first callers wait for it. A failed start is
  // remembered and not tried again.
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ok = vips_init("scrivane") == 0;
    // Images are loaded from buffers that live for one call only; a cached
    // operation would keep a pointer into a buffer that is gone.
    if (ok) vips_cache_set_max(0);
  });
  return ok;
}

}  // namespace tessel
