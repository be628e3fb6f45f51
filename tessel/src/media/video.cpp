/*
 * Turns a provider configuration into one of six wire protocols, then creates image-to-video tasks
 * and asks for their state through it. detect_video_vendor picks the protocol once, and submit and
 * query switch on that stored choice. Submission builds a URL and a JSON body for the vendor,
 * while a query reads the vendor's own status words into running, succeeded or failed. Both send
 * through exchange, which turns transport, status and parse failures into one error type. The two
 * public task calls wrap submit and query so that the API key is masked in whatever failure text
 * comes out.
 */
#include "tessel/media/video.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "tessel/detail/text.h"
#include "tessel/media/image.h"
#include "tessel/media/wire.h"
#include "tessel/protocol.h"
#include "tessel/secret.h"

namespace tessel {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

MediaError message(std::string text) { return MediaError::message(std::move(text)); }

// Absent and empty count alike here. Code that must tell an empty member from a missing one tests
// the optional itself.
bool present(const std::optional<std::string>& s) { return s && !s->empty(); }
bool blank(std::string_view s) { return detail::trim(s).empty(); }

// The slash at the end is stripped before the test, so an endpoint already configured as the full
// task URL is kept whether or not it ends in a slash, and "base/" plus "/video/generations" does
// not get a double slash.
std::string with_suffix(std::string_view endpoint, std::string_view suffix) {
  std::string base = detail::trim_slashes(endpoint);
  if (base.ends_with(suffix)) return base;
  return base + std::string(suffix);
}

// The texts of one kind of exchange: sending, a failed status, a bad reply.
struct ExchangeTexts {
  // Takes one placeholder: the description of the transport failure.
  const char* send;
  // Takes two placeholders in this order: the status number, then the clipped body.
  const char* status;
  // Takes one placeholder: why the body could not be read or did not have the expected shape.
  const char* parse;
};

// These reach fmt through fmt::runtime, so the compiler does not check them. The number of
// placeholders must match the arguments given in exchange and plain_status_text, because fmt
// throws at run time when an argument is missing.
constexpr ExchangeTexts kSubmitTexts = {"提交图生视频任务失败: {}", "图生视频提交 HTTP {}: {}", "解析任务创建响应失败: {}"};
constexpr ExchangeTexts kQueryTexts = {"查询图生视频任务失败: {}", "图生视频查询 HTTP {}: {}", "解析任务状态响应失败: {}"};
constexpr ExchangeTexts kFileTexts = {"取视频文件地址失败: {}", "取文件 HTTP {}: {}", "解析文件响应失败: {}"};

// A failed status: the text for it, given the status and the body.
using StatusText = std::string (*)(int status, std::string_view body, const ExchangeTexts& texts);

std::string plain_status_text(int status, std::string_view body, const ExchangeTexts& texts) {
  return fmt::format(fmt::runtime(texts.status), status, clip_error_text(body, 300));
}

// Runs one request to the end and gives back whatever `read` makes of the JSON reply; the result
// type follows from the return type of `read`. Each stage that fails returns at once with its own
// text from `texts`, so the caller sees whether sending, the status or the reply was at fault. A
// caller with better words for refusals passes its own status_text.
template <class Read>
auto exchange(const HttpClient& http, const HttpRequest& req, const ExchangeTexts& texts, Read read,
              StatusText status_text = plain_status_text)
    -> MediaResult<decltype(read(std::declval<const json&>()))> {
  auto response = http.send(req);
  if (!response)
    return std::unexpected(message(fmt::format(fmt::runtime(texts.send), describe_http_failure(response.error()))));
  if (!response->is_success()) {
    // The request goes along so that its secrets are masked before the body is quoted. A body that
    // cannot be read comes back empty, and the status is still reported.
    const std::string body = detail::failure_body(*response, req);
    return std::unexpected(message(status_text(response->status(), body, texts)));
  }
  auto raw = detail::whole_body(*response);
  if (!raw) return std::unexpected(message(fmt::format(fmt::runtime(texts.parse), raw.error())));
  // The readers throw BadMember for a member of the wrong type, so they are run through read_reply
  // and not called directly.
  auto record = detail::read_reply(*raw, read);
  if (!record) return std::unexpected(message(fmt::format(fmt::runtime(texts.parse), record.error())));
  return std::move(*record);
}

// ---- submission ----

// A NewAPI relay words its refusals; these hints say what they usually mean.
std::string newapi_status_text(int status, std::string_view body, const ExchangeTexts& texts) {
  // Only ASCII letters need folding for the English markers; the Chinese marker is searched in the
  // body as received.
  const std::string low = detail::ascii_lower(body);
  const bool quota =
      detail::contains(low, "insufficient") || detail::contains(low, "quota") || detail::contains(body, "余额");
  const bool fetch = detail::contains(low, "fail_to_fetch_task") || detail::contains(low, "upstream returned status");
  // Stays null when there is nothing useful to add, and the plain status text is then used.
  const char* hint = nullptr;
  switch (status) {
    case 429: hint = "供应商限流，请稍后重试"; break;
    // A 401 is explained only when the body speaks of balance or quota. Otherwise the hint stays
    // null, and the service's own words are shown without a guess.
    case 401:
      if (quota) hint = "供应商余额不足或无权调用该模型，请充值 / 确认该 Key 已开通此视频模型";
      break;
    case 403:
      hint = quota ? "供应商余额不足或无权调用该模型，请充值 / 确认该 Key 已开通此视频模型"
                   : "无权调用该视频模型（Key 未开通或越权），请在供应商后台确认权限";
      break;
    case 413: hint = "请求体过大（首帧图过大）——按理已自动压缩，若仍出现请反馈"; break;
    // On a 400 the quota words are tested before the fetch words, because a relay may wrap both in
    // one body: "upstream returned status 400: insufficient balance" gets the recharge hint, not
    // the advice to change the picture.
    case 400:
      if (quota)
        hint = "供应商余额不足，请充值后重试";
      else if (fetch)
        hint =
            "该图被视频供应商拒绝（通常是内容安全审核误判：首帧含躺卧/露肤/暗光等易触发元素）。建议：① "
            "换一张构图规整、光线明亮的分镜图重试；② 或对该镜头改用其他视频供应商（如火山方舟，会明确返回审核原因）";
      else
        hint = "提交被供应商拒绝（参数或内容不被接受）。建议换图或换供应商重试";
      break;
    default: break;
  }
  // With a hint the raw body is still quoted, but with a limit of 200 instead of 300, since the
  // hint already takes up room.
  if (!hint) return plain_status_text(status, body, texts);
  return fmt::format("图生视频提交失败（HTTP {}）：{}。原始响应：{}", status, hint, clip_error_text(body, 200));
}

// The role tells the service which end of the clip the picture belongs to; the parts are otherwise
// alike.
ordered_json image_part(const std::string& url, const char* role) {
  ordered_json part;
  part["type"] = "image_url";
  part["image_url"] = {{"url", url}};
  part["role"] = role;
  return part;
}

// Resolution, ratio and duration go out twice, as flags at the end of the prompt text and as
// members of the body. Both are filled from the same request fields and have to stay in step.
ordered_json ark_body(const VideoClient& c, const VideoRequest& r) {
  // With the default settings the prompt " a cat " becomes "a cat --rs 720p --rt 9:16 --dur 5".
  // The outer trim matters for a blank prompt, which would otherwise leave a space in front of the
  // first flag.
  const std::string text(detail::trim(fmt::format("{} --rs {} --rt {} --dur {}", detail::trim(r.prompt),
                                                  r.resolution, r.ratio, r.duration)));
  ordered_json content = ordered_json::array();
  content.push_back({{"type", "text"}, {"text", text}});
  content.push_back(image_part(r.first_frame, "first_frame"));
  // A blank last frame is left out altogether, so the service gets no part with an empty URL.
  if (!blank(r.last_frame)) content.push_back(image_part(r.last_frame, "last_frame"));
  ordered_json body;
  body["model"] = c.model;
  body["content"] = std::move(content);
  body["ratio"] = r.ratio;
  body["resolution"] = r.resolution;
  body["duration"] = r.duration;
  return body;
}

// Uses only the model, the prompt and the frames: the ratio, resolution and duration of the
// request have no effect with this vendor.
ordered_json minimax_body(const VideoClient& c, const VideoRequest& r) {
  ordered_json body;
  body["model"] = c.model;
  body["prompt"] = r.prompt;
  body["first_frame_image"] = r.first_frame;
  if (!blank(r.last_frame)) body["last_frame_image"] = r.last_frame;
  return body;
}

// Reads neither the ratio nor the last frame of the request, which agrees with
// is_generic_video_api answering false for this endpoint.
ordered_json dashscope_body(const VideoClient& c, const VideoRequest& r) {
  std::string resolution = r.resolution;
  // The request writes "720p" where this body carries "720P". Only a to z are changed, so digits
  // and other bytes pass through.
  for (char& ch : resolution)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  ordered_json body;
  body["model"] = c.model;
  body["input"] = {{"media", ordered_json::array({{{"type", "image"}, {"url", r.first_frame}}})},
                   {"prompt", r.prompt}};
  body["parameters"] = {{"duration", r.duration}, {"resolution", resolution}};
  return body;
}

// The same member changes its type: a plain string for one frame, a list of first and last frame,
// in that order, for two.
ordered_json zhipu_body(const VideoClient& c, const VideoRequest& r) {
  ordered_json body;
  body["model"] = c.model;
  body["prompt"] = r.prompt;
  if (blank(r.last_frame))
    body["image_url"] = r.first_frame;
  else
    body["image_url"] = ordered_json::array({r.first_frame, r.last_frame});
  return body;
}

ordered_json siliconflow_body(const VideoClient& c, const VideoRequest& r) {
  ordered_json body;
  body["model"] = c.model;
  body["prompt"] = r.prompt;
  // The ratio must match exactly. Anything other than "16:9" and "1:1", the default "9:16"
  // included, gives the upright size.
  body["image_size"] = r.ratio == "16:9" ? "1280x720" : r.ratio == "1:1" ? "960x960" : "720x1280";
  body["image"] = r.first_frame;
  return body;
}

// This protocol wants pixels, so width and height are worked out from the resolution name and the
// ratio. The last frame is not sent.
ordered_json newapi_body(const VideoClient& c, const VideoRequest& r) {
  // The short side: any text containing "1080" gives 1080, otherwise one containing "480" gives
  // 480, and everything else falls back to 720.
  const std::int64_t l = detail::contains(r.resolution, "1080") ? 1080 : detail::contains(r.resolution, "480") ? 480 : 720;
  // The long side at 16:9, in whole numbers: 720 gives 1280, 1080 gives 1920, and 480 gives 853
  // because the division drops the fraction.
  const std::int64_t s = l * 16 / 9;
  const std::string_view ratio = detail::trim(r.ratio);
  // Starts upright, which also covers an unknown ratio. With a short side of 720, "16:9" swaps
  // this to 1280 by 720 and "1:1" lowers the height to 720.
  std::int64_t width = l, height = s;
  if (ratio == "16:9") {
    width = s;
    height = l;
  } else if (ratio == "1:1") {
    height = l;
  }
  ordered_json body;
  body["model"] = c.model;
  body["prompt"] = r.prompt;
  body["duration"] = r.duration;
  body["width"] = width;
  body["height"] = height;
  // The relays pass the image inline to vendors with small body limits.
  if (!blank(r.first_frame)) body["image"] = compact_image_data_url(r.first_frame);
  return body;
}

struct DashOutput {
  std::optional<std::string> task_id, task_status, video_url, message;
};
// One shape serves both submission and query. A message can stand at two levels: the submission
// quotes the outer one, the query the one inside `output`.
struct DashResponse {
  std::optional<DashOutput> output;
  std::optional<std::string> message;
};

DashResponse read_dash_response(const json& v) {
  DashResponse r;
  // A missing or null `output` leaves the optional empty. The submission then reports a missing
  // task id, while the query takes the task as still running.
  if (const json* out = detail::opt_object(v, "output"))
    r.output = DashOutput{detail::opt_text(*out, "task_id"), detail::opt_text(*out, "task_status"),
                          detail::opt_text(*out, "video_url"), detail::opt_text(*out, "message")};
  r.message = detail::opt_text(v, "message");
  return r;
}

// The id of a submission reply, or the text for its absence.
using IdResult = std::expected<std::string, std::string>;

// An empty id is refused like a missing one, which keeps the promise that a submitted task has a
// non-empty id to ask for later.
IdResult id_or(const std::optional<std::string>& id, const char* missing) {
  if (present(id)) return *id;
  return std::unexpected(std::string(missing));
}

// ---- queries ----

std::string first_present_or(std::initializer_list<const std::optional<std::string>*> candidates,
                             std::string fallback) {
  // Tests whether a candidate exists, not whether it has text, so an empty reason from the service
  // is kept and the fallback serves only when all candidates are absent.
  for (const auto* c : candidates)
    if (*c) return **c;
  return fallback;
}

// A finished task without a URL is an error of this query, not a Failed state. This keeps
// VideoTaskState::url() non-empty for every success built here.
MediaResult<VideoTaskState> succeeded_or(const std::optional<std::string>& url, const char* missing) {
  if (present(url)) return VideoTaskState::succeeded(*url);
  return std::unexpected(message(missing));
}

constexpr const char* kNoVideoUrl = "任务成功但未返回视频 URL";

// Status words are compared exactly, and each vendor has its own spelling. A missing or unknown
// status counts as running, so a new intermediate word does not end the caller's polling.
MediaResult<VideoTaskState> query_ark(const VideoClient& c, const HttpClient& http, std::string_view id) {
  struct Poll {
    std::optional<std::string> status, video_url, error_message;
    bool has_error = false;
  };
  auto req = HttpRequest::get(ark_video_tasks_url(c.endpoint) + "/" + std::string(id));
  req.bearer(c.api_key);
  auto poll = exchange(http, req, kQueryTexts, [](const json& v) {
    Poll p;
    p.status = detail::opt_text(v, "status");
    if (const json* content = detail::opt_object(v, "content")) p.video_url = detail::opt_text(*content, "video_url");
    if (const json* error = detail::opt_object(v, "error")) p.error_message = detail::opt_text(*error, "message");
    return p;
  });
  if (!poll) return std::unexpected(std::move(poll).error());
  const std::string status = poll->status.value_or("");
  if (status == "succeeded") return succeeded_or(poll->video_url, kNoVideoUrl);
  // An expired task will not produce a clip any more, so it ends the polling just as a failed one
  // does.
  if (status == "failed" || status == "expired")
    return VideoTaskState::failed(first_present_or({&poll->error_message}, "任务失败"));
  return VideoTaskState::running();
}

// Needs two requests on success: the status reply names only a file id, and a second request turns
// that into a download URL. Nothing is kept between calls, so if the second request fails, the
// next query starts again from the status.
MediaResult<VideoTaskState> query_minimax(const VideoClient& c, const HttpClient& http, std::string_view id) {
  struct Query {
    std::optional<std::string> status, file_id;
  };
  const std::string base = detail::trim_slashes(c.endpoint);
  auto req = HttpRequest::get(fmt::format("{}/query/video_generation?task_id={}", base, id));
  req.bearer(c.api_key);
  auto query = exchange(http, req, kQueryTexts, [](const json& v) {
    return Query{detail::opt_text(v, "status"), detail::opt_text(v, "file_id")};
  });
  if (!query) return std::unexpected(std::move(query).error());
  const std::string status = query->status.value_or("");
  if (status == "Fail") return VideoTaskState::failed("任务失败");
  // Tested after "Fail", so what remains here besides "Success" is a task under way or a status
  // not known to this code.
  if (status != "Success") return VideoTaskState::running();
  if (!present(query->file_id)) return std::unexpected(message("任务成功但未返回 file_id"));

  auto file_req = HttpRequest::get(fmt::format("{}/files/retrieve?file_id={}", base, *query->file_id));
  file_req.bearer(c.api_key);
  // Yields an optional, so a reply without `file` and one without `download_url` both end in the
  // same missing-URL error below.
  auto url = exchange(http, file_req, kFileTexts, [](const json& v) {
    std::optional<std::string> download_url;
    if (const json* file = detail::opt_object(v, "file")) download_url = detail::opt_text(*file, "download_url");
    return download_url;
  });
  if (!url) return std::unexpected(std::move(url).error());
  return succeeded_or(*url, "文件响应未返回 download_url");
}

MediaResult<VideoTaskState> query_dashscope(const VideoClient& c, const HttpClient& http, std::string_view id) {
  auto req = HttpRequest::get(fmt::format("{}/tasks/{}", detail::trim_slashes(c.endpoint), id));
  req.bearer(c.api_key);
  auto reply = exchange(http, req, kQueryTexts, read_dash_response);
  if (!reply) return std::unexpected(std::move(reply).error());
  if (!reply->output) return VideoTaskState::running();
  const DashOutput& out = *reply->output;
  const std::string status = out.task_status.value_or("");
  if (status == "SUCCEEDED") return succeeded_or(out.video_url, "任务成功但未返回 video_url");
  // "UNKNOWN" is the service's own word and is final here, unlike a status this code does not
  // recognise, which falls through to running.
  if (status == "FAILED" || status == "CANCELED" || status == "UNKNOWN")
    return VideoTaskState::failed(first_present_or({&out.message}, "任务失败"));
  return VideoTaskState::running();
}

MediaResult<VideoTaskState> query_zhipu(const VideoClient& c, const HttpClient& http, std::string_view id) {
  struct Result {
    std::optional<std::string> status;
    std::optional<std::string> first_url;
  };
  auto req = HttpRequest::get(fmt::format("{}/async-result/{}", detail::trim_slashes(c.endpoint), id));
  req.bearer(c.api_key);
  auto reply = exchange(http, req, kQueryTexts, [](const json& v) {
    Result r;
    r.status = detail::opt_text(v, "task_status");
    if (const json* items = detail::opt_array(v, "video_result"))
      for (std::size_t i = 0; i < items->size(); ++i) {
        // Every item is read although only the first URL is kept, so a wrongly typed later item
        // spoils the reply too. If the first item has no URL, a URL in the second is not used
        // instead.
        auto url = detail::opt_text(detail::object_item(*items, i), "url");
        if (i == 0) r.first_url = std::move(url);
      }
    return r;
  });
  if (!reply) return std::unexpected(std::move(reply).error());
  const std::string status = reply->status.value_or("");
  if (status == "SUCCESS") return succeeded_or(reply->first_url, "任务成功但未返回 video_result url");
  if (status == "FAIL") return VideoTaskState::failed("任务失败");
  return VideoTaskState::running();
}

// The only query sent as a POST: the task id travels in the JSON body and not in the URL.
MediaResult<VideoTaskState> query_siliconflow(const VideoClient& c, const HttpClient& http, std::string_view id) {
  struct Status {
    std::optional<std::string> status, reason, first_url;
  };
  auto req = HttpRequest::post_json(detail::trim_slashes(c.endpoint) + "/video/status",
                                    json{{"requestId", std::string(id)}}.dump());
  req.bearer(c.api_key);
  auto reply = exchange(http, req, kQueryTexts, [](const json& v) {
    Status s;
    s.status = detail::opt_text(v, "status");
    s.reason = detail::opt_text(v, "reason");
    if (const json* results = detail::opt_object(v, "results")) {
      // Absent means no videos; null here is not a list and spoils the reply.
      auto it = results->find("videos");
      // opt_array would take null for absent, so the member is looked up and checked by hand here.
      if (it != results->end()) {
        if (!it->is_array()) throw detail::BadMember{fmt::format("字段 videos 应为数组，实际是 {}", it->type_name())};
        for (std::size_t i = 0; i < it->size(); ++i) {
          auto url = detail::opt_text(detail::object_item(*it, i), "url");
          if (i == 0) s.first_url = std::move(url);
        }
      }
    }
    return s;
  });
  if (!reply) return std::unexpected(std::move(reply).error());
  const std::string status = reply->status.value_or("");
  if (status == "Succeed") return succeeded_or(reply->first_url, kNoVideoUrl);
  if (status == "Failed") return VideoTaskState::failed(first_present_or({&reply->reason}, "任务失败"));
  return VideoTaskState::running();
}

// Relays place the URL and the reason under different names, so every known place is read first
// and an order of preference settles which one counts.
MediaResult<VideoTaskState> query_newapi(const VideoClient& c, const HttpClient& http, std::string_view id) {
  struct Poll {
    std::optional<std::string> status, video_url, url, error, message, fail_reason, metadata_url;
  };
  auto req = HttpRequest::get(video_generations_url(c.endpoint) + "/" + std::string(id));
  req.bearer(c.api_key);
  auto poll = exchange(http, req, kQueryTexts, [](const json& v) {
    Poll p;
    p.status = detail::opt_text(v, "status");
    p.video_url = detail::opt_text(v, "video_url");
    p.url = detail::opt_text(v, "url");
    p.error = detail::opt_text(v, "error");
    p.message = detail::opt_text(v, "message");
    p.fail_reason = detail::opt_text(v, "fail_reason");
    if (const json* metadata = detail::opt_object(v, "metadata")) p.metadata_url = detail::opt_text(*metadata, "url");
    return p;
  });
  if (!poll) return std::unexpected(std::move(poll).error());
  const std::string status = poll->status.value_or("");
  // Three spellings of success are accepted, since relays differ in the word they pass on.
  if (status == "completed" || status == "succeeded" || status == "success") {
    // The first candidate that is there decides, even when it is empty.
    const std::optional<std::string>& url = poll->metadata_url ? poll->metadata_url
                                            : poll->video_url  ? poll->video_url
                                                               : poll->url;
    // If `metadata.url` is "" and `video_url` is filled, the empty one was chosen above and this
    // gives the missing-URL error.
    return succeeded_or(url, kNoVideoUrl);
  }
  if (status == "failed" || status == "error")
    return VideoTaskState::failed(first_present_or({&poll->error, &poll->message, &poll->fail_reason}, "任务失败"));
  return VideoTaskState::running();
}

}  // namespace

// ---- public interface ----

bool is_newapi_video_gateway(std::string_view extra) {
  try {
    const json value = json::parse(extra);
    if (!value.is_object()) return false;
    auto it = value.find("video_api");
    // The type is checked before get_ref, which throws on a mismatch. The value must match to the
    // letter: true or "NewAPI" gives false.
    return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == "newapi";
  } catch (const json::exception&) {
    return false;
  }
}

// The protocols ruled out here are those whose body builders do not read last_frame.
bool is_generic_video_api(std::string_view endpoint, std::string_view extra) {
  if (is_newapi_video_gateway(extra)) return false;
  const std::string lower = detail::ascii_lower(endpoint);
  return !detail::contains(lower, "siliconflow") && !detail::contains(lower, "dashscope");
}

bool video_supports_last_frame(std::string_view endpoint, std::string_view extra) {
  return is_generic_video_api(endpoint, extra);
}

// The endpoint names are tried before the marker in `extra`, so the marker counts only for an
// endpoint that matches none of them. A new name must be placed with this order in mind, because
// the first match wins.
VideoClient detect_video_vendor(std::string endpoint, std::string model, std::string api_key,
                                std::string_view extra) {
  const std::string lower = detail::ascii_lower(endpoint);
  VideoClient client;
  if (detail::contains(lower, "minimaxi"))
    client.vendor = VideoVendor::MiniMax;
  else if (detail::contains(lower, "dashscope"))
    client.vendor = VideoVendor::DashScope;
  else if (detail::contains(lower, "bigmodel") || detail::contains(lower, "zhipu"))
    client.vendor = VideoVendor::Zhipu;
  else if (detail::contains(lower, "siliconflow"))
    client.vendor = VideoVendor::SiliconFlow;
  else if (is_newapi_video_gateway(extra))
    client.vendor = VideoVendor::NewApi;
  else
    client.vendor = VideoVendor::Ark;
  // Moved only after the lower-cased copy was taken for matching; the client keeps the endpoint in
  // its configured spelling.
  client.endpoint = std::move(endpoint);
  client.model = std::move(model);
  client.api_key = std::move(api_key);
  // A failure to build the client is not reported here. It surfaces from client_of at the first
  // submit or query.
  client.http_client = build_task_client();
  return client;
}

VideoRequest default_video_request() { return VideoRequest{}; }

std::string ark_video_tasks_url(std::string_view endpoint) { return with_suffix(endpoint, "/contents/generations/tasks"); }
std::string video_generations_url(std::string_view endpoint) { return with_suffix(endpoint, "/video/generations"); }

namespace {

// Works in two passes over the vendor: the first chooses URL and body, the second the reader for
// the reply. A new vendor needs a case in both.
MediaResult<std::string> submit(const VideoClient& client, const VideoRequest& request) {
  auto http = detail::client_of(client.http_client);
  if (!http) return std::unexpected(std::move(http).error());
  const std::string base = detail::trim_slashes(client.endpoint);

  std::string url;
  ordered_json body;
  switch (client.vendor) {
    case VideoVendor::Ark: url = ark_video_tasks_url(client.endpoint); body = ark_body(client, request); break;
    case VideoVendor::MiniMax: url = base + "/video_generation"; body = minimax_body(client, request); break;
    case VideoVendor::DashScope:
      url = base + "/services/aigc/video-generation/video-synthesis";
      body = dashscope_body(client, request);
      break;
    case VideoVendor::Zhipu: url = base + "/videos/generations"; body = zhipu_body(client, request); break;
    case VideoVendor::SiliconFlow: url = base + "/video/submit"; body = siliconflow_body(client, request); break;
    case VideoVendor::NewApi: url = video_generations_url(client.endpoint); body = newapi_body(client, request); break;
  }
  auto req = HttpRequest::post_json(std::move(url), body.dump());
  req.bearer(client.api_key);
  // Asks for asynchronous handling, which goes with a reply that carries a task id to poll and not
  // a finished clip.
  if (client.vendor == VideoVendor::DashScope) req.header("X-DashScope-Async", "enable");

  // Two layers: the outer error is a failed exchange, the inner one a well-formed reply without an
  // id. The empty message is only a starting value that each of the six cases overwrites.
  MediaResult<IdResult> id = std::unexpected(message(""));
  switch (client.vendor) {
    case VideoVendor::Ark:
      id = exchange(*http, req, kSubmitTexts,
                    [](const json& v) { return id_or(detail::opt_text(v, "id"), "任务创建响应未返回 task id"); });
      break;
    case VideoVendor::MiniMax:
      id = exchange(*http, req, kSubmitTexts,
                    [](const json& v) { return id_or(detail::opt_text(v, "task_id"), "任务创建响应未返回 task_id"); });
      break;
    case VideoVendor::DashScope:
      // Does not use id_or because this service can explain a missing id: with the outer message
      // "bad input" the error reads "任务创建响应未返回 task_id: bad input".
      id = exchange(*http, req, kSubmitTexts, [](const json& v) -> IdResult {
        DashResponse r = read_dash_response(v);
        if (r.output && present(r.output->task_id)) return *r.output->task_id;
        std::string text = "任务创建响应未返回 task_id";
        if (r.message) text += ": " + *r.message;
        return std::unexpected(std::move(text));
      });
      break;
    case VideoVendor::Zhipu:
      id = exchange(*http, req, kSubmitTexts,
                    [](const json& v) { return id_or(detail::opt_text(v, "id"), "任务创建响应未返回 id"); });
      break;
    case VideoVendor::SiliconFlow:
      id = exchange(*http, req, kSubmitTexts, [](const json& v) {
        return id_or(detail::opt_text(v, "requestId"), "任务创建响应未返回 requestId");
      });
      break;
    case VideoVendor::NewApi:
      id = exchange(
          *http, req, kSubmitTexts,
          [](const json& v) {
            // Both members are read before one is chosen, so a wrongly typed `task_id` fails the
            // reply even when `id` is good.
            auto own = detail::opt_text(v, "id");
            auto task = detail::opt_text(v, "task_id");
            // A present id decides, even an empty one.
            return id_or(own ? own : task, "任务创建响应未返回 id");
          },
          newapi_status_text);
      break;
  }
  if (!id) return std::unexpected(std::move(id).error());
  // The inner text goes out as it stands, without the parse prefix that exchange puts before its
  // own errors.
  if (!*id) return std::unexpected(message(std::move(*id).error()));
  return std::move(**id);
}

MediaResult<VideoTaskState> query(const VideoClient& client, std::string_view task_id) {
  auto http = detail::client_of(client.http_client);
  if (!http) return std::unexpected(std::move(http).error());
  switch (client.vendor) {
    case VideoVendor::Ark: return query_ark(client, *http, task_id);
    case VideoVendor::MiniMax: return query_minimax(client, *http, task_id);
    case VideoVendor::DashScope: return query_dashscope(client, *http, task_id);
    case VideoVendor::Zhipu: return query_zhipu(client, *http, task_id);
    case VideoVendor::SiliconFlow: return query_siliconflow(client, *http, task_id);
    case VideoVendor::NewApi: return query_newapi(client, *http, task_id);
  }
  // Reached only when the vendor holds a value outside the six enumerators.
  return std::unexpected(message("未知的视频协议"));
}

}  // namespace

// Four of the six services echo the key in their failure reasons; no reason
// leaves the client with it.
MediaResult<std::string> submit_video_task(const VideoClient& client, const VideoRequest& request) {
  auto id = submit(client, request);
  // Done here, around the whole of submit, so that text quoted from a successful reply, such as a
  // DashScope message, is masked as well as failed bodies.
  if (!id) return std::unexpected(without_secret(std::move(id).error(), client.api_key));
  return id;
}

MediaResult<VideoTaskState> query_video_task(const VideoClient& client, std::string_view task_id) {
  auto state = query(client, task_id);
  if (!state) return std::unexpected(without_secret(std::move(state).error(), client.api_key));
  // A failed task is a successful query, so its reason does not pass through the error path above
  // and needs masking of its own. The state has no setter and is built anew.
  if (state->is_failed()) return VideoTaskState::failed(mask_key(state->reason(), client.api_key));
  return state;
}

}  // namespace tessel
