// A text-to-speech service on loopback for tests, in the two protocols the
// AI library speaks: the OpenAI-compatible speech API (POST
// {endpoint}/audio/speech answers the audio itself; "wav" when the body asks
// for it, else the MP3) and the Volcano Engine speech protocol (an endpoint
// containing "openspeech", answering JSON with the audio in Base64).
//
//   FakeTtsService tts;
//   tts.set_audio(mp3_bytes, wav_bytes);
//   ... a provider with tts.endpoint(TtsProtocol::OpenAi) ...
//   tts.fail_from(2, 500, "busy");  // the second and later requests fail
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_ai.h"

namespace scrivane::test {

enum class TtsProtocol { OpenAi, Volcano };

class FakeTtsService {
 public:
  FakeTtsService();

  // The endpoint to configure for that protocol.
  std::string endpoint(TtsProtocol protocol) const;

  void set_audio(std::string mp3, std::string wav);
  // Requests from the n-th on (counted from 1 across both protocols) fail
  // with this status and message; 0 turns failures off.
  void fail_from(int n, int status = 500, std::string message = "speech service busy");
  // Each reply waits this long first.
  void delay(std::chrono::milliseconds wait);
  // Called with the request's number (from 1) before it is answered.
  void on_request(std::function<void(int)> hook);

  // The speech requests received, in order, both protocols.
  std::vector<FakeRequest> requests() const;
  int request_count() const;
  FakeAiServer& server() { return server_; }

 private:
  struct State;
  FakeAiServer server_;
  std::shared_ptr<State> state_;
};

}  // namespace scrivane::test
