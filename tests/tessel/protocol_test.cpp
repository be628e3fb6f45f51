/*
 * Pins the text and URL rules around a provider call as tables of inputs and exact results:
 * clipping error texts, adding version segments, joining endpoint paths, spotting web pages and
 * wording errors. The functions are called with literal values and share no state, so the tests
 * can run in any order. Many results are user-facing texts or JSON compared character by
 * character, so a change of wording has to be made here too.
 */
#include "tessel/protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tessel {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ClipErrorText, CountsCharactersNotBytes) {
  // This character takes three bytes in UTF-8, so the text is 900 bytes long and a limit counted
  // in bytes would cut it after 100 characters.
  const std::string three_hundred = repeat("字", 300);
  EXPECT_EQ(clip_error_text(three_hundred, 300), three_hundred);
  // The ellipsis comes on top of the limit: 301 characters become 300 plus the mark.
  EXPECT_EQ(clip_error_text(three_hundred + "尾", 300), three_hundred + "…");
  EXPECT_EQ(clip_error_text("abc", 2), "ab…");
  EXPECT_EQ(clip_error_text("", 0), "");
  // A character is never cut in half.
  EXPECT_EQ(clip_error_text("a😀b", 2), "a😀…");
}

TEST(UrlRules, VersionedBaseUrl) {
  // No value means there is no other URL to offer. That holds for a blank base and for a path that
  // already has a version, even with a suffix (v1beta) or in the middle (v1/extra). Otherwise
  // blanks and the last slash go before /v1 is added.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"https://g.example/v1beta/openai", std::nullopt},
      {"https://z.example/api/paas/v4", std::nullopt},
      {"https://x.example/openai", "https://x.example/openai/v1"},
      {"https://x.example/openai/", "https://x.example/openai/v1"},
      {" https://x.example ", "https://x.example/v1"},
      {"https://g.example/v1beta", std::nullopt},
      {"https://x.example/v1/extra", std::nullopt},
      {"https://x.example/v10", std::nullopt},
  };
  for (const auto& [base, want] : cases) EXPECT_EQ(versioned_base_url(base), want) << base;
}

TEST(UrlRules, VersionSegment) {
  // This test is narrower than the one in versioned_base_url: v1beta is no version segment here,
  // though it keeps /v1 from being added there. A small v and at least one digit are needed.
  EXPECT_TRUE(has_version_segment("https://x/v1"));
  EXPECT_TRUE(has_version_segment("https://x/api/v3/"));
  EXPECT_TRUE(has_version_segment("v4"));
  EXPECT_FALSE(has_version_segment("https://x/v1beta"));
  EXPECT_FALSE(has_version_segment("https://x/v"));
  EXPECT_FALSE(has_version_segment("https://x/V1"));
}

TEST(UrlRules, AnthropicBaseUrl) {
  // A trailing # means the base is to be taken as written: it is removed and no /v1 is added. An
  // existing v2 is kept, and an empty base stays empty instead of becoming a bare /v1.
  const std::pair<const char*, const char*> cases[] = {
      {"https://a.example/v1/messages", "https://a.example/v1"},
      {"  https://a.example/  ", "https://a.example/v1"},
      {"https://a.example", "https://a.example/v1"},
      {"https://a.example/api#", "https://a.example/api"},
      {"https://a.example/v2", "https://a.example/v2"},
      {"", ""},
  };
  for (const auto& [base, want] : cases) EXPECT_EQ(anthropic_base_url(base), want) << base;
}

TEST(UrlRules, JoinEndpointPath) {
  struct Case {
    const char* base;
    const char* path;
    const char* want;
  };
  // A base that already ends in the wanted path is not given it twice. With messages, a bare host
  // first gains /v1, as in anthropic_base_url, unless a trailing # or an existing version prevents
  // it.
  const Case cases[] = {
      {"https://o.example/v1/", "chat/completions", "https://o.example/v1/chat/completions"},
      {"https://o.example/v1/chat/completions", "chat/completions", "https://o.example/v1/chat/completions"},
      {"https://o.example/v1/chat/completions#", "chat/completions", "https://o.example/v1/chat/completions"},
      {"https://a.example", "messages", "https://a.example/v1/messages"},
      {"https://a.example/api#", "messages", "https://a.example/api/messages"},
      {"https://a.example/v2", "messages", "https://a.example/v2/messages"},
      {"https://a.example/v1/messages/", "messages", "https://a.example/v1/messages"},
      // A pasted URL for the other protocol loses its path.
      {"https://o.example/v1/chat/completions", "messages", "https://o.example/v1/messages"},
      {"https://a.example/v1/messages", "chat/completions", "https://a.example/v1/chat/completions"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_endpoint_path(c.base, c.path), c.want) << c.base;
  EXPECT_EQ(join_base_and_path(" https://o.example/v1/# ", "models"), "https://o.example/v1/models");
  // The known path has to match from a slash on; ending in the same letters is not enough.
  EXPECT_EQ(strip_known_chat_path("https://o.example/xmessages"), "https://o.example/xmessages");
}

TEST(LooksLikeHtml, PagesAndNonPages) {
  EXPECT_TRUE(looks_like_html("\n  <!DOCTYPE HTML>\n<html></html>"));
  EXPECT_TRUE(looks_like_html("<head><title>x</title></head><html>"));
  EXPECT_TRUE(looks_like_html("\xEF\xBB\xBF<html lang=\"zh\">"));
  EXPECT_FALSE(looks_like_html(R"({"error": "<html> not here"})"));
  EXPECT_FALSE(looks_like_html(""));
  // Only the first 512 characters after the blanks are looked at.
  EXPECT_FALSE(looks_like_html("<div>" + repeat("字", 600) + "<html>"));
}

TEST(DescribeModerationRejection, PicksTheMessageByKeyword) {
  // The explanation goes in front and the raw error stays at the end, so the provider's own code
  // can still be read.
  const std::string face = describe_moderation_rejection("Error: InputImageSensitiveContentDetected");
  EXPECT_TRUE(face.starts_with("首帧图被视频供应商判为「真人/敏感内容」而拒绝"));
  EXPECT_TRUE(face.ends_with("原始错误：Error: InputImageSensitiveContentDetected"));

  const std::string review = describe_moderation_rejection("prompt hit RISK control");
  EXPECT_TRUE(review.starts_with("首帧或提示词被内容安全审核拦截。"));
  EXPECT_TRUE(review.ends_with("原始错误：prompt hit RISK control"));

  // Without a keyword the text passes through unexplained, but still clipped at 300 characters.
  EXPECT_EQ(describe_moderation_rejection("timeout"), "timeout");
  EXPECT_EQ(describe_moderation_rejection(repeat("x", 301)), repeat("x", 300) + "…");
}

TEST(VerifyError, DisplayAndJson) {
  struct Case {
    VerifyError error;
    const char* display;
    const char* json;
  };
  // The JSON is compared as text, so key order counts: code stands before available, which a plain
  // nlohmann::json would turn round because it sorts its keys. A missing suggestion is written as
  // null rather than left out, and the display text does not mention the suggestion at all.
  const Case cases[] = {
      {VerifyError::auth_failed("invalid key"), "密钥无效或已过期：invalid key",
       R"({"code":"auth_failed","detail":"invalid key"})"},
      {VerifyError::not_found("http://h/models", std::string("http://h/v1")), "端点不存在：http://h/models",
       R"({"code":"not_found","requested_url":"http://h/models","suggested_url":"http://h/v1"})"},
      {VerifyError::not_found("http://h/v1/models", std::nullopt), "端点不存在：http://h/v1/models",
       R"({"code":"not_found","requested_url":"http://h/v1/models","suggested_url":null})"},
      {VerifyError::unreachable(true), "无法连接到端点（国内访问该站点可能需要代理）",
       R"({"code":"unreachable","proxy_hint":true})"},
      {VerifyError::unreachable(false), "无法连接到端点", R"({"code":"unreachable","proxy_hint":false})"},
      {VerifyError::model_not_found({"a", "b"}), "端点不认识该模型，它提供了 2 个可选模型",
       R"({"code":"model_not_found","available":["a","b"]})"},
      {VerifyError::protocol_mismatch(ChatProtocol::OpenAiCompatible), "密钥要求 OpenAiCompatible 协议，当前配置不匹配",
       R"({"code":"protocol_mismatch","expect":"openai_compatible"})"},
      {VerifyError::missing_extra_field("appid"), "缺少该服务商要求的配置项：appid",
       R"({"code":"missing_extra_field","key":"appid"})"},
      {VerifyError::malformed("HTTP 500"), "端点返回了无法解析的内容：HTTP 500",
       R"({"code":"malformed","detail":"HTTP 500"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.to_json().dump(), c.json);
  }
  EXPECT_STREQ(protocol_code(ChatProtocol::Anthropic), "anthropic");
  EXPECT_STREQ(protocol_display_name(ChatProtocol::Anthropic), "Anthropic");
}

}  // namespace
}  // namespace tessel
