/*
 * Pins how credentials are replaced by three asterisks in texts, first for one given secret and
 * then for the credentials found in a request's headers.
 */
#include <gtest/gtest.h>

#include "tessel/secret.h"

namespace tessel {
namespace {

TEST(MaskSecret, EveryCaseOfTheKeyAndEveryCredentialOfTheRequest) {
  // Length decides how case is treated: the 8 characters of sk-AbC12 are found in either case,
  // while the 7 of sk-AbC1 have to match exactly. An empty secret masks nothing.
  struct Case {
    const char* text;
    const char* secret;
    const char* masked;
  } cases[] = {
      {"bad key sk-AbC1 here", "sk-AbC1", "bad key *** here"},
      {"SK-ABC12 and sk-abc12", "sk-AbC12", "*** and ***"},
      {"sk-AbC1sk-AbC1", "sk-AbC1", "******"},
      {"InvalidApiKey", "k", "InvalidApiKey"},  // short: only in its own case
      {"SK-ABC1", "sk-AbC1", "SK-ABC1"},
      {"no key", "", "no key"},
      {"sk-Ab", "sk-AbC1", "sk-Ab"},
      {"密钥 sk-AbC1 无效", "sk-AbC1", "密钥 *** 无效"},
      // Spelt with JSON escapes, in part or whole, as a raw body may carry it.
      {R"("key \u0073k-AbC1")", "sk-AbC1", R"("key ***")"},
      {R"(\u0053\u004B-abc12!)", "sk-AbC12", "***!"},
      {R"(k\/ey \"x)", "k/ey \"x", "***"},
      {R"(\u00e5\u00bf\u0085钥x)", "忆钥", R"(\u00e5\u00bf\u0085钥x)"},  // escapes of bytes, not of the character
      {R"(\u5fc6钥x)", "忆钥", "***x"},
      {R"(\ud83d\ude00-sk)", "😀-sk", "***"},
      {R"(\u0073k-AbC)", "sk-AbC1", R"(\u0073k-AbC)"},
      {R"(\u00zzk-AbC1)", "sk-AbC1", R"(\u00zzk-AbC1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secret(c.text, c.secret), c.masked) << c.text;

  // Header values are searched for without their outer blanks, and without the Bearer scheme even
  // when a semicolon follows it. The content type is no credential and stays readable.
  HttpRequest sent = HttpRequest::get("http://127.0.0.1/");
  sent.bearer("token-ONE");
  sent.header("x-api-key", " token-TWO ");
  sent.header("Authorization", "Bearer;token-THREE");
  sent.header("Content-Type", "application/json");
  EXPECT_EQ(mask_request_secrets("TOKEN-one token-two token-three application/json", sent),
            "*** *** *** application/json");
  EXPECT_EQ(mask_request_secrets(R"(\u0074oken-one)", sent), "***");
}

}  // namespace
}  // namespace tessel
