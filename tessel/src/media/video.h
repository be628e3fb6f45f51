// Image-to-video: six asynchronous task protocols, recognised from the
// provider's endpoint and extra settings. submit_video_task creates one task
// and answers its id; query_video_task asks once for its state. Neither
// waits, retries or logs: the polling loop, its interval and the download of
// the finished clip belong to the caller.
//
// Calls block the calling thread; one VideoClient may serve many threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tessel/client.h"
#include "tessel/media/error.h"

namespace tessel {

enum class VideoVendor : std::uint8_t {
  Ark,  // the content-generation task API; also the fallback
  MiniMax,
  DashScope,
  Zhipu,
  SiliconFlow,
  NewApi,  // a NewAPI-style relay gateway (extra {"video_api": "newapi"})
};

struct VideoClient {
  VideoVendor vendor = VideoVendor::Ark;
  std::string endpoint;  // the base URL as configured
  std::string model;
  std::string api_key;  // in clear; sent as a bearer token
  HttpClientSlot http_client;
};

// By the endpoint, lower-cased: "minimaxi", "dashscope", "bigmodel" or
// "zhipu", "siliconflow", then the NewAPI marker of `extra`, else Ark. Never
// fails; builds the task HTTP client once.
VideoClient detect_video_vendor(std::string endpoint, std::string model, std::string api_key,
                                std::string_view extra);

// extra is a JSON object whose "video_api" is exactly the text "newapi".
bool is_newapi_video_gateway(std::string_view extra);
// Not a NewAPI gateway, and the endpoint (lower-cased) names neither
// siliconflow nor dashscope: the protocols that take a last frame.
bool is_generic_video_api(std::string_view endpoint, std::string_view extra);
bool video_supports_last_frame(std::string_view endpoint, std::string_view extra);

struct VideoRequest {
  std::string prompt;
  std::string first_frame;  // web or data URL; empty: none
  std::string last_frame;   // same forms; blank: none
  std::string ratio = "9:16";
  std::string resolution = "720p";
  std::uint32_t duration = 5;  // seconds
};

VideoRequest default_video_request();

// {base}/contents/generations/tasks and {base}/video/generations, the
// suffix added only when the base does not end with it already.
std::string ark_video_tasks_url(std::string_view endpoint);
std::string video_generations_url(std::string_view endpoint);

// One submission; the task id exactly as the service gave it (not empty).
MediaResult<std::string> submit_video_task(const VideoClient& client, const VideoRequest& request);

// The state of a task at the service after one query.
class VideoTaskState {
 public:
  enum class Kind : std::uint8_t { Running, Succeeded, Failed };

  static VideoTaskState running() { return VideoTaskState(Kind::Running, {}); }
  static VideoTaskState succeeded(std::string url) { return VideoTaskState(Kind::Succeeded, std::move(url)); }
  static VideoTaskState failed(std::string reason) { return VideoTaskState(Kind::Failed, std::move(reason)); }

  Kind kind() const { return kind_; }
  bool is_running() const { return kind_ == Kind::Running; }
  bool is_succeeded() const { return kind_ == Kind::Succeeded; }
  bool is_failed() const { return kind_ == Kind::Failed; }
  // Succeeded: the video's URL (not empty), to be downloaded by the caller.
  const std::string& url() const { return text_; }
  // Failed: the service's reason, or "任务失败".
  const std::string& reason() const { return text_; }

  bool operator==(const VideoTaskState&) const = default;

 private:
  VideoTaskState(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// One query (two for MiniMax, which names a file first). A MediaError is a
// failure of this attempt; the task may still be running.
MediaResult<VideoTaskState> query_video_task(const VideoClient& client, std::string_view task_id);

}  // namespace tessel
