// A fake image-to-video service on loopback for trying the clip commands
// with scrivane-invoke. Prints the endpoint to configure as its first line,
// then serves until it is stopped (SIGTERM).
//
//   fake-video-service [--vendor ark|minimax|dashscope|zhipu|siliconflow|newapi]
//                      [--running N] [--always-running] [--fail REASON]
//                      [--refuse MESSAGE] [--clip-missing]
//
// The clip it serves is a real 5 s H.264 mp4 made with the system's ffmpeg.
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>

#include "support/fake_video.h"
#include "support/media_fixtures.h"

int main(int argc, char** argv) {
  using tessel::VideoVendor;
  VideoVendor vendor = VideoVendor::Ark;
  scrivane::test::FakeVideoScript script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--vendor") {
      const std::string v = value();
      vendor = v == "minimax"       ? VideoVendor::MiniMax
               : v == "dashscope"   ? VideoVendor::DashScope
               : v == "zhipu"       ? VideoVendor::Zhipu
               : v == "siliconflow" ? VideoVendor::SiliconFlow
               : v == "newapi"      ? VideoVendor::NewApi
                                    : VideoVendor::Ark;
    } else if (arg == "--running") {
      script.running_polls = std::stoi(value());
    } else if (arg == "--always-running") {
      script.always_running = true;
    } else if (arg == "--fail") {
      script.fail_reason = value();
    } else if (arg == "--refuse") {
      script.submit_status = 400;
      script.submit_error = value();
    } else if (arg == "--clip-missing") {
      script.clip_missing = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  scrivane::test::FakeVideoService service(vendor);
  service.set_clip(scrivane::test::test_clip());
  service.script(script);
  std::printf("%s %s\n", service.endpoint().c_str(), service.extra().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
