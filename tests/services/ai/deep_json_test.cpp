// Replies and imported documents nested past the depth limit are refused
// with an error instead of overflowing the stack in a later walk.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "services/ai/ai_support.h"
#include "services/writing/consistency.h"
#include "services/ai/crypto.h"
#include "services/ai/interchange.h"
#include "services/ai/json_repair.h"
#include "services/ai/retry.h"
#include "services/ai/share.h"
#include "support/app_fixture.h"

namespace scrivane::ai {
namespace {

const std::string kBomb = std::string(100000, '[') + std::string(100000, ']');

TEST(DeepJson, ImportsAndReplyReadersRefuseIt) {
  // The interchange reader quotes a wrongly typed version with a dump.
  auto imported = import_tessel_profiles(R"({"kind":"tessel","v":)" + kBomb + "}");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().display(), "参数无效: 不是合法的 JSON：JSON 嵌套层数超过 128 层");

  auto share = decode_provider_share(std::string(kSharePrefix) + base64_encode(R"({"format":)" + kBomb + "}"));
  ASSERT_FALSE(share);
  EXPECT_EQ(share.error().text(), "分享串损坏（信封解析失败）");

  auto conflicts = writing::deserialize_conflict_items(kBomb);
  ASSERT_FALSE(conflicts);
  EXPECT_EQ(conflicts.error(), "JSON 嵌套层数超过 128 层");
}

class DeepJsonImport : public test::AppTest {};

// The extra of a shared provider is JSON inside a text: a deep one is read as
// no extra rather than walked.
TEST_F(DeepJsonImport, SharedExtraIsNotWalked) {
  nlohmann::json provider = {{"name", "甲"}, {"endpoint", "https://a.example/v1"}, {"model", "m"},
                             {"kind", "chat"}, {"extra", R"({"a":)" + kBomb + "}"}};
  nlohmann::json envelope = {{"format", "scrivane-provider"}, {"version", 1}, {"enc", "none"},
                             {"data", base64_encode(provider.dump())}};
  const std::string share = std::string(kSharePrefix) + base64_encode(envelope.dump());
  auto imported = import_provider_share(state().db, state().cipher, share, "", "", "m", "anthropic");
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_EQ(imported->extra, R"({"protocol":"anthropic"})");
}

TEST(DeepJson, ModelReplyIsRefusedAfterTheRepairRequest) {
  CircuitBreaker breaker;
  FakeAiServer ai;
  ai.script("POST", "/v1/chat/completions", FakeReply::json_text(test::fake_ai::openai_completion(kBomb)));
  JsonReplyOptions options;
  options.label = "卖点提取";
  options.object_expected = false;
  tessel::ManualClock clock;
  options.clock = &clock;
  const std::vector<ChatMessage> messages = {{"user", "列出卖点"}};
  auto r = generate_json_value(test::fake_provider(ai), breaker, messages, options);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("卖点提取解析失败（已修复重试）: JSON 嵌套层数超过 128 层"), std::string::npos);
  EXPECT_EQ(ai.requests("/v1/chat/completions").size(), 2u);
}

}  // namespace
}  // namespace scrivane::ai
