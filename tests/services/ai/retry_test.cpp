/*
 * Tests chat_with_retry, the circuit breaker it consults and the delay between attempts. Clocks
 * that move only by sleeping or by hand replace real time, so waits of seconds or an open period
 * of 30 s cost nothing. A call asks the breaker, sends, reports the outcome to observer and
 * breaker, and waits before a further attempt; its result is a text, an error, or an empty
 * optional when cancelled. The fixture's breaker is shared by the calls of one test, so transient
 * failures add up until a success resets them.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "services/ai/ai_support.h"
#include "services/ai/retry.h"
#include "support/log_capture.h"

namespace scrivane::ai {
namespace {

using std::chrono::milliseconds;

const std::vector<ChatMessage> kMessages = {{"user", "你好"}};

struct Seen {
  std::vector<std::uint32_t> attempts;
  std::vector<bool> ok;
  // The returned function holds `this`, so the Seen has to outlive the call it is passed to.
  AttemptObserver observer() {
    return [this](std::span<const ChatMessage> sent, const Result<std::string>& outcome, std::uint32_t n) {
      EXPECT_EQ(sent.size(), kMessages.size());
      attempts.push_back(n);
      ok.push_back(outcome.has_value());
    };
  }
};

// A clock that trips a token once the call has slept `after` times.
class TrippingClock final : public tessel::Clock {
 public:
  TrippingClock(CancelToken token, std::size_t after) : token_(std::move(token)), after_(after) {}
  std::chrono::steady_clock::time_point now() override { return now_; }
  // Sleeping moves the time on without waiting, and the token is set once the sleep is recorded,
  // as if the user had cancelled during that slice.
  void sleep_for(milliseconds d) override {
    sleeps.push_back(d);
    now_ += d;
    if (sleeps.size() == after_) token_->store(true);
  }
  std::vector<milliseconds> sleeps;

 private:
  std::chrono::steady_clock::time_point now_{};
  CancelToken token_;
  std::size_t after_;
};

class RetryTest : public ::testing::Test {
 protected:
  Result<std::optional<std::string>> call(std::uint32_t attempts, tessel::Clock& clock, Seen* seen = nullptr,
                                          CancelToken cancel = nullptr) {
    return chat_with_retry(std::nullopt, std::nullopt, provider, kMessages, seen ? seen->observer() : AttemptObserver{},
                           cancel, attempts, breaker, clock);
  }

  CircuitBreaker breaker;
  FakeAiServer ai;
  // Members are initialised in order of declaration, so `ai` must stay above this one.
  ChatProviderConfig provider = fake_provider(ai);
};

TEST_F(RetryTest, ServerErrorThenSuccessWaitsTheBackOff) {
  ai.script("POST", kChat, FakeReply::error(500, "boom"));
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("好")));
  tessel::ManualClock clock;
  Seen seen;
  test::LogCapture log("scrivane_lib::services::ai");
  auto r = call(2, clock, &seen);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->value(), "好");
  EXPECT_EQ(ai.requests(kChat).size(), 2u);
  // Without a cancel token the back-off is one sleep; with one it is cut into slices, as the
  // cancelling test shows. Attempt 0 waits 1000 ms plus a jitter of up to 999.
  ASSERT_EQ(clock.sleeps().size(), 1u);
  EXPECT_GE(clock.sleeps()[0], milliseconds(1000));
  EXPECT_LT(clock.sleeps()[0], milliseconds(2000));
  // The observer counts attempts from 0, the log text from 1.
  EXPECT_EQ(seen.attempts, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(seen.ok, (std::vector<bool>{false, true}));
  EXPECT_EQ(breaker.consecutive_failures(), 0u);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("整章生成第 1 次失败（供应商服务端错误（HTTP 500）: ")) << log.messages()[0];
  EXPECT_TRUE(log.messages()[0].ends_with(fmt::format("），{}ms 后重试", clock.sleeps()[0].count())));
}

TEST_F(RetryTest, FinalErrorsAndTheLastAttemptAreReturnedWithoutWaiting) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::uint32_t attempts;
    std::size_t requests;
    ProviderErrorKind kind;
  } cases[] = {
      {"client error", FakeReply::error(400, "bad"), 2, 1, ProviderErrorKind::ClientError},
      {"decode error", FakeReply::json_text("{}"), 2, 1, ProviderErrorKind::Decode},
      {"zero attempts count as one", FakeReply::error(503, "busy"), 0, 1, ProviderErrorKind::ServerError},
      {"rate limit, two attempts", FakeReply::error(429, "slow"), 2, 2, ProviderErrorKind::RateLimited},
  };
  for (auto& c : cases) {
    breaker.record_success();  // each case starts with a closed breaker
    ai.clear_scripts();
    ai.clear_requests();
    // One scripted reply serves both attempts of the 429 case, since the last script for a path is
    // repeated.
    ai.script("POST", kChat, c.reply);
    tessel::ManualClock clock;
    auto r = call(c.attempts, clock);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().provider_error_kind(), c.kind) << c.name;
    EXPECT_EQ(ai.requests(kChat).size(), c.requests) << c.name;
    // There is no wait after the final failure: two requests make one sleep, one request none.
    EXPECT_EQ(clock.sleeps().size(), c.requests - 1) << c.name;
  }
}

TEST_F(RetryTest, FiveTransientFailuresOpenTheBreaker) {
  ai.script("POST", kChat, FakeReply::error(502, "bad gateway"));
  tessel::ManualClock clock;
  for (int i = 0; i < 5; ++i) {
    auto r = call(1, clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().provider_error_kind(), ProviderErrorKind::ServerError);
  }
  Seen seen;
  // The open breaker refuses before an attempt starts, so neither the server nor the observer
  // hears of the call.
  auto refused = call(2, clock, &seen);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "AI 供应商连续多次失败，已暂时熔断（约 30 秒后自动恢复），请稍后再试");
  EXPECT_EQ(to_command_error(refused.error()).code, "INTERNAL");
  EXPECT_EQ(ai.requests(kChat).size(), 5u);
  EXPECT_TRUE(seen.attempts.empty());

  clock.advance(std::chrono::seconds(29));
  // A refused call does not extend the open period: counted from the fifth failure, the breaker
  // refuses at 29 s and lets a call through at exactly 30 s.
  EXPECT_FALSE(call(1, clock));
  EXPECT_EQ(ai.requests(kChat).size(), 5u);
  clock.advance(std::chrono::seconds(1));
  // Open period over: the call passes, but the count is kept, so one more
  // failure opens it again at once.
  EXPECT_FALSE(call(1, clock));
  EXPECT_EQ(ai.requests(kChat).size(), 6u);
  EXPECT_FALSE(breaker.allows(clock.now()));

  clock.advance(std::chrono::seconds(30));
  ai.clear_scripts();
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("好了")));
  EXPECT_EQ(call(1, clock).value(), "好了");
  EXPECT_EQ(breaker.consecutive_failures(), 0u);
}

TEST_F(RetryTest, BreakerStateMachine) {
  using namespace std::chrono;
  CircuitBreaker b;
  const steady_clock::time_point t0{};
  for (int i = 0; i < 4; ++i) b.record_failure(t0);
  EXPECT_TRUE(b.allows(t0));
  b.record_failure(t0 + seconds(10));  // the fifth
  EXPECT_FALSE(b.allows(t0 + seconds(39)));
  b.record_failure(t0 + seconds(20));  // pushes the end to 50 s
  EXPECT_FALSE(b.allows(t0 + seconds(45)));
  EXPECT_TRUE(b.allows(t0 + seconds(50)));
  EXPECT_EQ(b.consecutive_failures(), 6u);
  b.record_success();
  EXPECT_EQ(b.consecutive_failures(), 0u);
  b.record_failure(t0 + seconds(60));
  EXPECT_TRUE(b.allows(t0 + seconds(60)));
}

TEST_F(RetryTest, CancellingDuringTheWaitEndsWithinOneSlice) {
  ai.script("POST", kChat, FakeReply::error(500, "boom"));
  auto token = std::make_shared<std::atomic<bool>>(false);
  TrippingClock clock(token, 1);
  Seen seen;
  auto r = call(2, clock, &seen, token);
  // A cancel is no error: the result is a success without text.
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(ai.requests(kChat).size(), 1u);
  ASSERT_EQ(clock.sleeps.size(), 1u);
  // The back-off of at least 1000 ms is cut into slices of 50 ms with a look at the token in
  // between, so a cancel takes effect after one slice.
  EXPECT_EQ(clock.sleeps[0], milliseconds(50));
  EXPECT_EQ(seen.attempts, (std::vector<std::uint32_t>{0}));

  // A token set before the call: no request at all.
  ai.clear_requests();
  auto r2 = call(2, clock, nullptr, token);
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, std::nullopt);
  EXPECT_EQ(ai.request_count(), 0u);
}

TEST_F(RetryTest, CancelledDuringTheRequestStillCountsItsOutcome) {
  ai.script("POST", kChat, FakeReply::error(500, "boom"));
  tessel::ManualClock clock;
  // Three failures give the breaker a count that a recorded success will visibly reset.
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(call(1, clock));
  EXPECT_EQ(breaker.consecutive_failures(), 3u);

  ai.clear_scripts();
  ai.script("POST", kChat, FakeReply::json_text(fake_ai::openai_completion("好")));
  auto token = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::uint32_t> seen;
  auto r = chat_with_retry(std::nullopt, std::nullopt, provider, kMessages,
                           [&](std::span<const ChatMessage>, const Result<std::string>&, std::uint32_t n) {
                             seen.push_back(n);
                             token->store(true);  // the user cancels while the reply arrives
                           },
                           token, 2, breaker, clock);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0}));
  // The good reply is dropped because of the cancel, but it still resets the count from 3 to 0;
  // returning before recording it would leave the breaker closer to opening.
  EXPECT_EQ(breaker.consecutive_failures(), 0u);
}

TEST(RetryDelay, ExponentialWithJitterBelowTheBase) {
  // The delay is base + nanos % base with base = 1000 × 2^min(attempt, 6). Attempt 1 gives 2000 +
  // 123456789 % 2000 = 2789; for attempt 9 the exponent stays at 6, so the result is 64000 + 64000
  // % 64000 = 64000.
  struct Case {
    std::uint32_t attempt, nanos;
    std::uint64_t delay;
  } cases[] = {
      {0, 0, 1000}, {0, 999, 1999}, {0, 1000, 1000}, {1, 123456789, 2000 + 123456789 % 2000},
      {6, 5, 64005}, {9, 64000, 64000},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_delay_ms(c.attempt, c.nanos), c.delay) << c.attempt << " " << c.nanos;
  for (std::uint32_t n = 0; n < 8; ++n) {
    const std::uint64_t base = 1000ull << std::min<std::uint32_t>(n, 6);
    // Without given nanos the jitter is not known, so only its range is checked; n = 7 reaches
    // past the cap.
    const auto d = retry_delay_ms(n);
    EXPECT_GE(d, base);
    EXPECT_LT(d, 2 * base);
  }
}

}  // namespace
}  // namespace scrivane::ai
