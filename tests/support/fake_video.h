// An image-to-video service on loopback for tests, in any of the six task
// protocols that the AI library speaks. Each submitted task answers
// "running" for a number of queries, then ends as the script says; the
// finished clip is served from the same server.
//
//   FakeVideoService video(tessel::VideoVendor::MiniMax);
//   video.set_clip(mp4_bytes);
//   video.script(FakeVideoScript::running(2));
//   ... a provider with video.endpoint() and video.extra() ...
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "support/fake_ai.h"
#include "tessel/media/video.h"

namespace scrivane::test {

struct FakeVideoScript {
  int running_polls = 0;        // "running" answers before the end
  bool always_running = false;  // never ends
  std::string fail_reason;      // not empty: the task fails with it
  int submit_status = 200;      // anything else refuses the submission
  std::string submit_error;     // the refusal's message
  bool clip_missing = false;    // the clip's address answers 404
  std::string clip_url;         // not empty: reported instead of the served clip

  static FakeVideoScript running(int polls) { FakeVideoScript s; s.running_polls = polls; return s; }
  static FakeVideoScript forever() { FakeVideoScript s; s.always_running = true; return s; }
  static FakeVideoScript failing(std::string reason) { FakeVideoScript s; s.fail_reason = std::move(reason); return s; }
  static FakeVideoScript refusing(std::string message, int status = 400) {
    FakeVideoScript s;
    s.submit_status = status;
    s.submit_error = std::move(message);
    return s;
  }
  static FakeVideoScript missing_clip() { FakeVideoScript s; s.clip_missing = true; return s; }
  static FakeVideoScript reporting(std::string url) { FakeVideoScript s; s.clip_url = std::move(url); return s; }
};

class FakeVideoService {
 public:
  explicit FakeVideoService(tessel::VideoVendor vendor = tessel::VideoVendor::Ark);

  // The base URL to configure; it names the vendor as the library detects it.
  std::string endpoint() const;
  // The provider's extra settings ("{}", or the NewAPI marker).
  std::string extra() const;
  std::string clip_address() const { return server_.url("/files/clip.mp4"); }

  void set_clip(std::string bytes);
  void script(FakeVideoScript s);

  // Submissions received (their JSON bodies in order) and status queries.
  std::vector<FakeRequest> submissions() const;
  int queries() const { return queries_->load(); }
  FakeAiServer& server() { return server_; }

 private:
  struct State;
  tessel::VideoVendor vendor_;
  FakeAiServer server_;
  std::shared_ptr<State> state_;
  std::shared_ptr<std::atomic<int>> queries_;
  std::string submit_path_;
};

// The name of each protocol, for test names.
const char* vendor_name(tessel::VideoVendor vendor);

}  // namespace scrivane::test
