// A fake speech service (and chat service, for the AI voice choice) on
// loopback for trying the dubbing commands with scrivane-invoke. Prints
// "OPENAI_ENDPOINT VOLCANO_ENDPOINT CHAT_ENDPOINT" as its first line, then
// serves until it is stopped (SIGTERM).
//
//   fake-tts-service [--delay-ms N] [--fail-from N] [--chat-reply TEXT]
//                    [--log FILE]
//
// The audio it answers is a real 2.5 s MP3 (a 1 s WAV when the request asks
// for wav) made with the system's ffmpeg. --log appends each speech
// request's number to FILE as it arrives.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/fake_ai.h"
#include "support/fake_tts.h"
#include "support/media_fixtures.h"

int main(int argc, char** argv) {
  using namespace scrivane::test;
  int delay_ms = 0, fail_from = 0;
  std::string chat_reply = "alex", log_file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--delay-ms") delay_ms = std::stoi(value());
    else if (arg == "--fail-from") fail_from = std::stoi(value());
    else if (arg == "--chat-reply") chat_reply = value();
    else if (arg == "--log") log_file = value();
    else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  FakeTtsService service;
  service.set_audio(test_mp3(), test_wav());
  service.delay(std::chrono::milliseconds(delay_ms));
  if (fail_from > 0) service.fail_from(fail_from);
  if (!log_file.empty())
    service.on_request([log_file](int n) { std::ofstream(log_file, std::ios::app) << n << std::endl; });
  service.server().script("POST", "/v1/chat/completions",
                          FakeReply::json_text(fake_ai::openai_completion(chat_reply)));
  std::printf("%s %s %s\n", service.endpoint(TtsProtocol::OpenAi).c_str(),
              service.endpoint(TtsProtocol::Volcano).c_str(), service.server().url("/v1").c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
