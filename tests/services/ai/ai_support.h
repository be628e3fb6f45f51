// Shared bits of the AI service tests.
#pragma once

#include <string>

#include "services/ai/mod.h"
#include "support/fake_ai.h"
#include "tessel/client.h"

namespace scrivane::test {

// A chat provider pointed at the fake service's "/v1".
inline ai::ChatProviderConfig fake_provider(const FakeAiServer& server, bool anthropic = false,
                                            std::string model = "fake-model", std::string key = "sk-test") {
  ai::ChatProviderConfig config;
  config.endpoint = server.url("/v1");
  config.model = std::move(model);
  config.api_key = std::move(key);
  config.is_anthropic = anthropic;
  config.client = ai::build_chat_client();
  return config;
}

}  // namespace scrivane::test

namespace scrivane::ai {

// What the AI service suites call the fake service and its route.
using test::FakeAiServer;
using test::FakeReply;
using test::fake_provider;
namespace fake_ai = test::fake_ai;

inline constexpr const char* kChat = "/v1/chat/completions";

}  // namespace scrivane::ai
