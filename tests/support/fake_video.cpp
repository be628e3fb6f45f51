/*
 * Plays one vendor's asynchronous video protocol: a submission yields a task id, status queries
 * answer "running" until the script's count is used up, and then the task fails or reports a clip
 * address. The constructor picks the routes and the JSON shapes by vendor, and the handlers share
 * one mutex-guarded State with script() and set_clip(). The script is read on each request, so
 * replacing it takes effect on the next one.
 */
#include "support/fake_video.h"

#include <mutex>

#include <nlohmann/json.hpp>

namespace scrivane::test {

using tessel::VideoVendor;
using nlohmann::json;

struct FakeVideoService::State {
  std::mutex mu;
  FakeVideoScript script;
  std::string clip = "fake clip bytes";
  int polls = 0;  // queries of the current task
  int next_id = 1;
};

namespace {

std::string base_path(VideoVendor v) {
  switch (v) {
    case VideoVendor::Ark: return "/ark/api/v3";
    case VideoVendor::MiniMax: return "/minimaxi/v1";
    case VideoVendor::DashScope: return "/dashscope/api/v1";
    case VideoVendor::Zhipu: return "/bigmodel/api/paas/v4";
    case VideoVendor::SiliconFlow: return "/siliconflow/v1";
    case VideoVendor::NewApi: return "/relay/v1";
  }
  return "/";
}

// Appended to base_path() to form the submission route. For Ark and NewApi the whole submission
// path is also the prefix of the query route.
std::string submit_suffix(VideoVendor v) {
  switch (v) {
    case VideoVendor::Ark: return "/contents/generations/tasks";
    case VideoVendor::MiniMax: return "/video_generation";
    case VideoVendor::DashScope: return "/services/aigc/video-generation/video-synthesis";
    case VideoVendor::Zhipu: return "/videos/generations";
    case VideoVendor::SiliconFlow: return "/video/submit";
    case VideoVendor::NewApi: return "/video/generations";
  }
  return "";
}

// The id sits under a different key, or one level deeper, depending on the vendor, while the value
// is the same "task-N" text.
json submitted(VideoVendor v, const std::string& id) {
  switch (v) {
    case VideoVendor::Ark:
    case VideoVendor::Zhipu:
    case VideoVendor::NewApi: return {{"id", id}};
    case VideoVendor::MiniMax: return {{"task_id", id}};
    case VideoVendor::DashScope: return {{"output", {{"task_id", id}, {"task_status", "PENDING"}}}};
    case VideoVendor::SiliconFlow: return {{"requestId", id}};
  }
  return {};
}

json running(VideoVendor v) {
  switch (v) {
    case VideoVendor::Ark: return {{"status", "running"}};
    case VideoVendor::MiniMax: return {{"status", "Processing"}};
    case VideoVendor::DashScope: return {{"output", {{"task_status", "RUNNING"}}}};
    case VideoVendor::Zhipu: return {{"task_status", "PROCESSING"}};
    case VideoVendor::SiliconFlow: return {{"status", "InProgress"}};
    case VideoVendor::NewApi: return {{"status", "processing"}};
  }
  return {};
}

// The MiniMax and Zhipu shapes have no field for the reason, so a scripted fail_reason makes those
// tasks fail but its text does not reach the client.
json failed(VideoVendor v, const std::string& reason) {
  switch (v) {
    case VideoVendor::Ark: return {{"status", "failed"}, {"error", {{"message", reason}}}};
    case VideoVendor::MiniMax: return {{"status", "Fail"}};
    case VideoVendor::DashScope: return {{"output", {{"task_status", "FAILED"}, {"message", reason}}}};
    case VideoVendor::Zhipu: return {{"task_status", "FAIL"}};
    case VideoVendor::SiliconFlow: return {{"status", "Failed"}, {"reason", reason}};
    case VideoVendor::NewApi: return {{"status", "failed"}, {"error", reason}};
  }
  return {};
}

json succeeded(VideoVendor v, const std::string& url) {
  switch (v) {
    case VideoVendor::Ark: return {{"status", "succeeded"}, {"content", {{"video_url", url}}}};
    // MiniMax reports a file id instead of an address, so `url` is dropped here; the client gets
    // it from the /files/retrieve route.
    case VideoVendor::MiniMax: return {{"status", "Success"}, {"file_id", "file-1"}};
    case VideoVendor::DashScope: return {{"output", {{"task_status", "SUCCEEDED"}, {"video_url", url}}}};
    case VideoVendor::Zhipu: return {{"task_status", "SUCCESS"}, {"video_result", json::array({{{"url", url}}})}};
    case VideoVendor::SiliconFlow:
      return {{"status", "Succeed"}, {"results", {{"videos", json::array({{{"url", url}}})}}}};
    case VideoVendor::NewApi: return {{"status", "completed"}, {"video_url", url}};
  }
  return {};
}

}  // namespace

const char* vendor_name(VideoVendor vendor) {
  switch (vendor) {
    case VideoVendor::Ark: return "Ark";
    case VideoVendor::MiniMax: return "MiniMax";
    case VideoVendor::DashScope: return "DashScope";
    case VideoVendor::Zhipu: return "Zhipu";
    case VideoVendor::SiliconFlow: return "SiliconFlow";
    case VideoVendor::NewApi: return "NewApi";
  }
  return "?";
}

// The clip address is worked out once and copied into the handlers, which therefore need no
// pointer to the service. server_ is declared before state_ and queries_, so it is already built
// when the body asks it for URLs.
FakeVideoService::FakeVideoService(VideoVendor vendor)
    : vendor_(vendor), state_(std::make_shared<State>()), queries_(std::make_shared<std::atomic<int>>(0)) {
  const std::string base = base_path(vendor);
  submit_path_ = base + submit_suffix(vendor);
  auto state = state_;
  auto queries = queries_;
  const std::string clip_url = clip_address();

  server_.script("POST", submit_path_, [state, vendor](const FakeRequest&) {
    std::lock_guard lock(state->mu);
    // A refusal returns before the counters are touched, so it uses up no task id and leaves the
    // poll count as it was.
    if (state->script.submit_status != 200)
      return FakeReply::error(state->script.submit_status, state->script.submit_error);
    // There is one poll count for the whole service, not one per task id, so a new submission
    // restarts the running phase for whichever task is queried next.
    state->polls = 0;
    return FakeReply::json(submitted(vendor, "task-" + std::to_string(state->next_id++)));
  });

  FakeHandler poll = [state, queries, vendor, clip_url](const FakeRequest&) {
    queries->fetch_add(1);
    std::lock_guard lock(state->mu);
    const FakeVideoScript& s = state->script;
    // With running_polls = 2, the first two queries see polls at 0 and 1 and answer "running"; the
    // third sees 2 and gets the end result. With 0 the first query already ends the task.
    if (s.always_running || state->polls < s.running_polls) {
      ++state->polls;
      return FakeReply::json(running(vendor));
    }
    // A fail reason wins over a scripted clip_url when both are set.
    if (!s.fail_reason.empty()) return FakeReply::json(failed(vendor, s.fail_reason));
    return FakeReply::json(succeeded(vendor, s.clip_url.empty() ? clip_url : s.clip_url));
  };
  // Vendors that put the task id in the path need a wildcard route. MiniMax and SiliconFlow query
  // a fixed path, the latter by POST. The handler never looks at the id.
  switch (vendor) {
    case VideoVendor::Ark: server_.script("GET", submit_path_ + "/*", poll); break;
    case VideoVendor::MiniMax:
      server_.script("GET", base + "/query/video_generation", poll);
      // Second step of the MiniMax success path. It applies the same clip_url override as `poll`,
      // and it is not counted in queries().
      server_.script("GET", base + "/files/retrieve", [state, clip_url](const FakeRequest&) {
        std::lock_guard lock(state->mu);
        return FakeReply::json(
            {{"file", {{"download_url", state->script.clip_url.empty() ? clip_url : state->script.clip_url}}}});
      });
      break;
    case VideoVendor::DashScope: server_.script("GET", base + "/tasks/*", poll); break;
    case VideoVendor::Zhipu: server_.script("GET", base + "/async-result/*", poll); break;
    case VideoVendor::SiliconFlow: server_.script("POST", base + "/video/status", poll); break;
    case VideoVendor::NewApi: server_.script("GET", submit_path_ + "/*", poll); break;
  }
  server_.script("GET", "/files/clip.mp4", [state](const FakeRequest&) {
    std::lock_guard lock(state->mu);
    // Affects the download alone: the task still reports success, so the client meets the 404 when
    // it fetches the clip.
    if (state->script.clip_missing) return FakeReply::error(404, "no such file");
    return FakeReply::text(state->clip, "video/mp4");
  });
}

std::string FakeVideoService::endpoint() const { return server_.url(base_path(vendor_)); }

std::string FakeVideoService::extra() const {
  return vendor_ == VideoVendor::NewApi ? R"({"video_api":"newapi"})" : "{}";
}

void FakeVideoService::set_clip(std::string bytes) {
  std::lock_guard lock(state_->mu);
  state_->clip = std::move(bytes);
}

void FakeVideoService::script(FakeVideoScript s) {
  std::lock_guard lock(state_->mu);
  state_->script = std::move(s);
  // Restarting the count gives the new script its full number of "running" answers even in the
  // middle of a task. Task ids and the queries() total carry on.
  state_->polls = 0;
}

std::vector<FakeRequest> FakeVideoService::submissions() const { return server_.requests(submit_path_); }

}  // namespace scrivane::test
