// The AI request registry: ids, duplicate calls, cancels that overtake their
// call, ageing of remembered cancels, and the cancel of a call in flight.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/ai/provider.h"
#include "services/writing/requests.h"
#include "services/ai/retry.h"
#include "services/writing/writing_support.h"

namespace scrivane::writing {
namespace {

using std::chrono::seconds;
using test::FakeReply;
namespace fake_ai = test::fake_ai;

// Shared by the validator and the cancel command, which must answer with exactly the same wording.
constexpr const char* kIdError = "参数无效: request_id 须为 1–128 字符的非空字符串";

using test::repeat;

// The limit counts characters and not bytes or UTF-16 units: 128 × 字 is 384 bytes and 128 × 😀 is
// 512 bytes, and both pass, while a 129th character is refused. Spaces around an id are allowed,
// but an id made of nothing else is not.
TEST(RequestIdTest, LengthInCharactersAndBlankness) {
  struct Case {
    std::string id;
    bool valid;
  } cases[] = {
      {repeat("a", 128), true}, {repeat("a", 129), false}, {repeat("字", 128), true},
      {repeat("字", 129), false}, {repeat("😀", 128), true}, {"  ", false},          {"", false},
      {" a ", true},
  };
  for (const auto& c : cases) {
    auto r = validate_request_id(c.id);
    EXPECT_EQ(r.has_value(), c.valid) << c.id.size();
    if (!r) {
      EXPECT_EQ(r.error().display(), kIdError);
    }
  }
}

TEST(RequestRegistryTest, RegistersUnderTheIdAsGiven) {
  AiRequestRegistry registry;
  tessel::ManualClock clock;
  // Without an id the call succeeds but holds no guard, and nothing is registered. The result thus
  // has two levels, which is why the tests check both guard and *guard.
  auto none = registry.begin(std::nullopt, clock);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(registry.size(), 0u);
  {
    // The guard's lifetime is the registration: leaving this block destroys it and removes the
    // entry. The id is kept with its spaces, so a cancel must send it in the same form.
    auto guard = registry.begin(" a ", clock);
    ASSERT_TRUE(guard && *guard);
    EXPECT_TRUE(registry.contains(" a "));
    EXPECT_FALSE(registry.contains("a"));
  }
  EXPECT_EQ(registry.size(), 0u) << "a call that ends leaves nothing behind";
  EXPECT_FALSE(registry.begin(repeat("x", 129), clock));
}

TEST(RequestRegistryTest, SecondCallWithARunningIdIsRefused) {
  AiRequestRegistry registry;
  tessel::ManualClock clock;
  {
    auto first = registry.begin("req-1", clock);
    ASSERT_TRUE(first && *first);
    auto second = registry.begin("req-1", clock);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(), "参数无效: 同一个 request_id 的调用已在进行");
    EXPECT_FALSE(is_cancelled((*first)->cancel())) << "the first call is not touched";
  }
  // Once the first guard is gone the id is free again, and the refused second call has left
  // nothing that would block it.
  EXPECT_TRUE(registry.begin("req-1", clock).has_value());
}

TEST(RequestRegistryTest, CancelBeforeTheCallRefusesItOnce) {
  AiRequestRegistry registry;
  tessel::ManualClock clock;
  // No call with this id is running, so the cancel is remembered. The next begin with the id uses
  // it up and fails as Cancelled; the one after that passes.
  ASSERT_TRUE(registry.cancel("late", clock));
  auto refused = registry.begin("late", clock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Cancelled);
  EXPECT_EQ(refused.error().display(), "已取消");
  EXPECT_TRUE(registry.begin("late", clock).has_value());
}

TEST(RequestRegistryTest, CancelOfARunningCallSetsItsFlagOnly) {
  AiRequestRegistry registry;
  tessel::ManualClock clock;
  CancelToken flag;
  {
    auto guard = registry.begin("run", clock);
    ASSERT_TRUE(guard && *guard);
    // The token is shared, so this copy stays valid after the guard is gone.
    flag = (*guard)->cancel();
    ASSERT_TRUE(registry.cancel("run", clock));
    EXPECT_TRUE(is_cancelled(flag));
  }
  // Cancelling a running call sets its flag and leaves no remembered cancel behind; otherwise the
  // next call with this id would be refused.
  EXPECT_EQ(registry.size(), 0u) << "the cancelled call's end removes its entry";
  auto next = registry.begin("run", clock);
  ASSERT_TRUE(next && *next);
  EXPECT_FALSE(is_cancelled((*next)->cancel())) << "each call has its own flag";
}

TEST(RequestRegistryTest, CancelAfterTheEndAgesOutAt300Seconds) {
  AiRequestRegistry registry;
  tessel::ManualClock clock;
  { auto done = registry.begin("old", clock); }
  // The call has already ended, so the registry treats this cancel like one that came too early
  // and keeps it for a later call.
  ASSERT_TRUE(registry.cancel("old", clock));
  clock.advance(seconds(299));
  EXPECT_FALSE(registry.begin("old", clock)) << "still remembered at 299 s";

  // The refusal at 299 s used up the first cancel, so a new one is needed. It is stamped at 299 s
  // and looked up at 599 s, an age of exactly 300 s, which already counts as stale.
  ASSERT_TRUE(registry.cancel("old", clock));
  clock.advance(seconds(300));
  EXPECT_TRUE(registry.begin("old", clock).has_value()) << "purged before the look-up";
}

TEST(RequestRegistryTest, AtMost256RememberedCancels) {
  AiRequestRegistry registry;
  tessel::ManualClock clock;
  auto running = registry.begin("running", clock);
  ASSERT_TRUE(running && *running);
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(registry.cancel(fmt::format("id-{}", i), clock));
    // Gives each cancel its own stamp, so which ones are oldest is well defined. All 300 span
    // three seconds, far too short for any to age out.
    clock.advance(std::chrono::milliseconds(10));
  }
  // The 256 remembered cancels plus the running call, which does not count towards the limit and
  // is kept although it is the oldest entry. Of 300 cancels the 44 oldest, id-0 to id-43, are
  // dropped.
  EXPECT_EQ(registry.size(), 257u);
  EXPECT_TRUE(registry.contains("running"));
  for (int i = 0; i < 44; ++i) EXPECT_FALSE(registry.contains(fmt::format("id-{}", i))) << i;
  for (int i = 44; i < 300; ++i) EXPECT_TRUE(registry.contains(fmt::format("id-{}", i))) << i;
}

TEST(RequestRegistryTest, PurgeKeepsStampsAfterNow) {
  AiRequestRegistry registry;
  tessel::ManualClock clock;
  const auto now = clock.now();
  clock.advance(seconds(5));
  ASSERT_TRUE(registry.cancel("future", clock));
  // The time passed in lies five seconds before the stamp. The negative age must not be taken for
  // a large one, or a fresh cancel would be lost.
  registry.purge_stale(now);
  EXPECT_TRUE(registry.contains("future"));
}

class CancelCommandTest : public test::WritingTest {};

TEST_F(CancelCommandTest, RefusesIdsOver128Bytes) {
  auto e = err("cancel_ai_request", fmt::format(R"({{"requestId":"{}"}})", repeat("a", 129)));
  EXPECT_EQ(e["code"], "INVALID_INPUT");
  EXPECT_EQ(e["message"], kIdError);
  // A cancel succeeds even when no call with that id is running.
  EXPECT_EQ(ok("cancel_ai_request", fmt::format(R"({{"requestId":"{}"}})", repeat("a", 128))), nullptr);
  EXPECT_TRUE(err("cancel_ai_request", "{}").is_string()) << "the frame's missing-key error";
}

// A caller of the registry as the cancellable AI operations are written:
// the guard's flag goes to the chat call, a cancel ends it as Cancelled.
Result<std::string> registered_chat(AppState& state, const ai::ChatProviderConfig& provider,
                                    const std::optional<std::string>& request_id) {
  // The guard must live until this function returns, because its end removes the entry. A refused
  // id leaves here at once, before the chat call.
  auto guard = TRY(state.ai_requests.begin(request_id));
  const std::vector<ai::ChatMessage> messages = {{"user", "提取卖点"}};
  auto reply = TRY(ai::chat_with_retry(0.2f, std::nullopt, provider, messages, {}, guard ? guard->cancel() : nullptr, 2,
                                       state.breaker));
  // An empty result stands for a cancelled call, and is turned into an error so that callers need
  // not tell it from a reply.
  if (!reply) return fail(AppError::cancelled());
  return std::move(*reply);
}

TEST_F(CancelCommandTest, ARunningCallWithThatIdEndsCancelledWithoutText) {
  const auto provider_id = add_provider(ai_);
  // Holds the reply for 600 ms, so the cancel reaches the registry while the request is still
  // open.
  ai_.script("POST", test::kChatPath,
             FakeReply::json_text(fake_ai::openai_completion("不该留下的回复")).with_head_delay(std::chrono::milliseconds(600)));
  auto provider = ai::resolve_chat_provider(state().db, state().cipher, provider_id).value();
  const std::string id = repeat("r", 128);

  // std::launch::async is needed: a deferred call would not start before get(), and the loop below
  // would wait forever for its request.
  auto call = std::async(std::launch::async, [&] { return registered_chat(state(), provider, id); });
  while (ai_.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ok("cancel_ai_request", fmt::format(R"({{"requestId":"{}"}})", id)), nullptr);

  auto outcome = call.get();
  ASSERT_FALSE(outcome) << *outcome;
  EXPECT_EQ(outcome.error().display(), "已取消");
  EXPECT_EQ(to_command_error(outcome.error()).code, "CANCELLED");
  EXPECT_EQ(ai_.request_count(), 1u) << "the request in flight is not interrupted, and not retried";
  EXPECT_EQ(state().ai_requests.size(), 0u);

  // Without an id the same call is not registered and a cancel does not reach it.
  ai_.clear_scripts();
  ai_.script("POST", test::kChatPath, FakeReply::json_text(fake_ai::openai_completion("回复")));
  // This cancel is remembered under another id, and the call without an id does not look it up.
  EXPECT_EQ(ok("cancel_ai_request", R"({"requestId":"other"})"), nullptr);
  auto plain = registered_chat(state(), provider, std::nullopt);
  ASSERT_TRUE(plain) << plain.error().display();
  EXPECT_EQ(*plain, "回复");
}

}  // namespace
}  // namespace scrivane::writing
