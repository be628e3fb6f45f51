/*
 * Scripts two speech routes on the fake server, one per protocol, and passes both through a single
 * shared lambda. The handlers and the setters meet in a State held by shared_ptr and guarded by
 * its mutex, so a test can change audio, failures or delay while requests are in flight. The
 * handlers capture that pointer, not the service object.
 */
#include "support/fake_tts.h"

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "services/ai/crypto.h"

namespace scrivane::test {

using nlohmann::json;

namespace {
constexpr const char* kOpenAiBase = "/v1";
constexpr const char* kVolcanoPath = "/openspeech/api/v1/tts";
}  // namespace

struct FakeTtsService::State {
  std::mutex mu;
  std::string mp3 = "ID3fake mp3", wav = "RIFFfake wav";
  int fail_from = 0, fail_status = 500;
  std::string fail_message;
  std::chrono::milliseconds wait{0};
  std::function<void(int)> hook;
  int seen = 0;
  std::vector<FakeRequest> requests;
};

FakeTtsService::FakeTtsService() : state_(std::make_shared<State>()) {
  auto state = state_;
  // The common steps of both protocols: count, log, hook, delay, failure.
  auto answer = [state](const FakeRequest& req, bool volcano) {
    // Copied out under the lock so that the hook and the sleep run without it. The mutex is not
    // recursive, so a hook that calls a setter or requests() would deadlock if it were still held.
    std::function<void(int)> hook;
    std::chrono::milliseconds wait;
    int n;
    {
      std::lock_guard lock(state->mu);
      n = ++state->seen;
      state->requests.push_back(req);
      hook = state->hook;
      wait = state->wait;
    }
    if (hook) hook(n);
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
    // Failure settings and audio are read after the hook and the wait, so a hook that calls
    // fail_from(n) with its own number already makes that request fail.
    std::lock_guard lock(state->mu);
    if (state->fail_from > 0 && n >= state->fail_from) {
      // This protocol reports the failure as a code in the JSON body; fail_status plays no part
      // here.
      if (volcano) return FakeReply::json({{"code", 3001}, {"message", state->fail_message}});
      return FakeReply::error(state->fail_status, state->fail_message);
    }
    if (volcano)
      return FakeReply::json({{"code", 3000}, {"message", "Success"}, {"data", ai::base64_encode(state->mp3)}});
    // Parsing without exceptions turns a malformed body into a discarded value, which is not an
    // object and so gets the MP3.
    json body = json::parse(req.body, nullptr, false);
    const bool wav = body.is_object() && body.value("response_format", "") == "wav";
    return FakeReply::text(wav ? state->wav : state->mp3, wav ? "audio/wav" : "audio/mpeg");
  };
  server_.script("POST", std::string(kOpenAiBase) + "/audio/speech",
                 [answer](const FakeRequest& req) { return answer(req, false); });
  server_.script("POST", kVolcanoPath, [answer](const FakeRequest& req) { return answer(req, true); });
}

std::string FakeTtsService::endpoint(TtsProtocol protocol) const {
  return server_.url(protocol == TtsProtocol::Volcano ? kVolcanoPath : kOpenAiBase);
}

void FakeTtsService::set_audio(std::string mp3, std::string wav) {
  std::lock_guard lock(state_->mu);
  state_->mp3 = std::move(mp3);
  state_->wav = std::move(wav);
}

void FakeTtsService::fail_from(int n, int status, std::string message) {
  std::lock_guard lock(state_->mu);
  state_->fail_from = n;
  state_->fail_status = status;
  state_->fail_message = std::move(message);
}

void FakeTtsService::delay(std::chrono::milliseconds wait) {
  std::lock_guard lock(state_->mu);
  state_->wait = wait;
}

void FakeTtsService::on_request(std::function<void(int)> hook) {
  std::lock_guard lock(state_->mu);
  state_->hook = std::move(hook);
}

std::vector<FakeRequest> FakeTtsService::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

int FakeTtsService::request_count() const {
  std::lock_guard lock(state_->mu);
  return state_->seen;
}

}  // namespace scrivane::test
