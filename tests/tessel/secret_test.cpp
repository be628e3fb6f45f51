#include <gtest/gtest.h>

#include "tessel/secret.h"

namespace tessel {
namespace {

TEST(MaskSecret, EveryCaseOfTheKeyAndEveryCredentialOfTheRequest) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secret(c.text, c.secret), c.masked) << c.text;

  HttpRequest sent = HttpRequest::get("http://127.0.0.1/");
  sent.bearer("token-ONE");
  sent.header("x-api-key", " token-TWO ");
  sent.header("Authorization", "Bearer;token-THREE");
  sent.header("Content-Type", "application/json");
  EXPECT_EQ(mask_request_secrets("TOKEN-one token-two token-three application/json", sent),
            "*** *** *** application/json");
}

}  // namespace
}  // namespace tessel
