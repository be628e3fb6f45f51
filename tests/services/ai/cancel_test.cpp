// A cancel flag reaches the chat transfer itself: a service that takes the
// request and never answers (or stops in the middle of its stream) lets go
// of the caller as soon as the flag turns true, with Cancelled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "services/ai/ai_support.h"
#include "services/ai/mod.h"
#include "services/ai/retry.h"
#include "services/ai/stream.h"

namespace scrivane::ai {
namespace {

using namespace std::chrono_literals;

const std::vector<ChatMessage> kMessages = {{"user", "写一句开头"}};

// Far longer than any test may take: a call that waits for it has not been cut.
constexpr auto kSilence = 120s;

// Waits until the service has taken `n` requests.
void wait_for_requests(const FakeAiServer& ai, std::size_t n) {
  for (int i = 0; i < 2000 && ai.request_count() < n; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_GE(ai.request_count(), n);
}

struct Case {
  const char* name;
  FakeReply reply;
  // The call under test, with the flag.
  std::function<Result<std::string>(const ChatProviderConfig&, const CancelToken&)> call;
};

Result<std::string> streamed(const ChatProviderConfig& provider, const CancelToken& cancel) {
  auto reply = TRY(open_chat_stream(0.5f, std::nullopt, provider, kMessages, cancel));
  return read_chat_stream(std::move(reply), [](const tessel::ChatStreamItem&, std::string&) {
    return StreamControl::Continue;
  });
}

Result<std::string> retried(const ChatProviderConfig& provider, const CancelToken& cancel) {
  CircuitBreaker breaker;
  auto reply = TRY(chat_with_retry(0.5f, std::nullopt, provider, kMessages, {}, cancel, 3, breaker));
  if (!reply) return fail(AppError::cancelled());
  return std::move(*reply);
}

std::vector<Case> cases() {
  return {
      {"plain call, no head yet", FakeReply::json_text(fake_ai::openai_completion("x")).with_head_delay(kSilence),
       [](const ChatProviderConfig& p, const CancelToken& c) { return chat_complete(0.5f, std::nullopt, p, kMessages, c); }},
      {"retried call, no head yet", FakeReply::json_text(fake_ai::openai_completion("x")).with_head_delay(kSilence),
       retried},
      {"stream, no head yet", FakeReply::sse(fake_ai::openai_text_stream({"x"})).with_head_delay(kSilence), streamed},
      // The head goes out at once, the first piece never.
      {"stream, head but no body", FakeReply::sse(fake_ai::openai_text_stream({"x"})).with_chunk_delay(kSilence),
       streamed},
  };
}

TEST(ChatCancel, AFlagSetWhileTheServiceIsSilentEndsTheTransferAtOnce) {
  for (auto& c : cases()) {
    SCOPED_TRACE(c.name);
    FakeAiServer ai;
    ai.script("POST", kChat, c.reply);
    const auto provider = fake_provider(ai);
    CancelToken cancel = std::make_shared<std::atomic<bool>>(false);
    auto running = std::async(std::launch::async, [&] { return c.call(provider, cancel); });
    wait_for_requests(ai, 1);
    // Let the transfer settle into its wait before the stop.
    std::this_thread::sleep_for(100ms);
    const auto stopped_at = std::chrono::steady_clock::now();
    cancel->store(true);
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << "the call still waits for the service";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 5s);
    auto r = running.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Cancelled) << r.error().display();
    EXPECT_EQ(ai.request_count(), 1u) << "no attempt after the stop";
  }
}

TEST(ChatCancel, AFlagAlreadySetSendsNothing) {
  FakeAiServer ai;
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("x")));
  const auto provider = fake_provider(ai);
  CancelToken cancel = std::make_shared<std::atomic<bool>>(true);
  auto r = chat_complete(0.5f, std::nullopt, provider, kMessages, cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Cancelled);
  auto s = streamed(provider, cancel);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), AppError::Kind::Cancelled);
  EXPECT_EQ(ai.request_count(), 0u);

  // An unset flag changes nothing.
  cancel->store(false);
  auto answered = chat_complete(0.5f, std::nullopt, provider, kMessages, cancel);
  ASSERT_TRUE(answered) << answered.error().display();
  EXPECT_EQ(*answered, "x");
}

}  // namespace
}  // namespace scrivane::ai
