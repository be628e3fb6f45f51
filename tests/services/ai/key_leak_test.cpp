#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "services/ai/ai_support.h"
#include "services/ai/json_repair.h"
#include "services/ai/provider.h"
#include "services/ai/retry.h"
#include "services/ai/stream.h"
#include "support/app_fixture.h"

namespace scrivane::ai {
namespace {

constexpr const char* kKey = "sk-LEAKCHECK-7f3a9c";

// Lower case, as the searches compare.
std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class KeyLeakTest : public test::AppTest {
 protected:
  // What reading a stream says when the service's reply fails it.
  std::string stream_failure(const ChatProviderConfig& provider, const std::vector<ChatMessage>& messages) {
    auto opened = open_chat_stream(std::nullopt, std::nullopt, provider, messages);
    if (!opened) {
      ADD_FAILURE() << "the stream did not open: " << opened.error().display();
      return {};
    }
    auto streamed = read_outline_stream(std::move(*opened), app().events());
    if (streamed) {
      ADD_FAILURE() << "the failing stream read as " << *streamed;
      return {};
    }
    return streamed.error().display();
  }
  // The log files' texts.
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(home_->data_dir() / "logs"))
      out.push_back(test::read_file_bytes(entry.path().string()));
    return out;
  }
  // Every event payload and log text so far.
  void add_events_and_logs(std::vector<std::string>& outputs) const {
    for (const auto& e : sink_.events()) outputs.push_back(e.payload.dump());
    for (auto& log : logs()) outputs.push_back(std::move(log));
  }
  // An image and a chat provider with this key at url, each tested: the errors.
  void add_connection_tests(std::vector<std::string>& outputs, const std::string& url, const std::string& key) {
    for (const char* kind : {"image", "chat"}) {
      auto id = ok("create_provider",
                   fmt::format(R"({{"input":{{"name":"{}","endpoint":"{}","model":"m","kind":"{}","api_key":"{}"}}}})",
                               kind, url, kind, key))
                    .get<std::int64_t>();
      outputs.push_back(err("test_provider_connection", fmt::format(R"({{"id":{}}})", id)).dump());
    }
  }
};

TEST_F(KeyLeakTest, NoLogLineErrorOrEventCarriesTheKey) {
  FakeAiServer ai;
  const std::string echo = fmt::format("invalid api key {} for this model", kKey);
  ai.script("POST", "/v1/chat/completions", FakeReply::error(500, echo));
  ai.script("POST", "/v1/chat/completions", FakeReply::error(401, echo));
  auto id = ok("create_provider", fmt::format(R"({{"input":{{"name":"泄漏检查","endpoint":"{}","model":"m","api_key":"  {}  "}}}})",
                                              ai.url("/v1"), kKey))
                .get<std::int64_t>();
  EXPECT_EQ(ok("get_provider", fmt::format(R"({{"id":{}}})", id)).dump().find(kKey), std::string::npos);
  EXPECT_EQ(ok("list_providers").dump().find(kKey), std::string::npos);

  auto provider = resolve_chat_provider(state().db, state().cipher, id).value();
  tessel::ManualClock clock;
  std::vector<ChatMessage> messages = {{"user", "你好"}};
  auto r = chat_with_retry(std::nullopt, std::nullopt, provider, messages, {}, nullptr, 2, state().breaker, clock);
  ASSERT_FALSE(r);
  const std::string shown = to_command_error(r.error()).to_json().dump();
  EXPECT_EQ(shown.find(kKey), std::string::npos) << shown;
  EXPECT_EQ(ai.requests("/v1/chat/completions").at(0).header("Authorization"), fmt::format("Bearer {}", kKey));

  // A gateway page that echoes the key, read as a stream.
  ai.clear_scripts();
  ai.script("POST", "/v1/chat/completions", FakeReply::text(fmt::format("key {} rejected", kKey)));
  const std::string failure = stream_failure(provider, messages);
  EXPECT_EQ(failure.find(kKey), std::string::npos) << failure;
  for (const auto& e : sink_.events()) EXPECT_EQ(e.payload.dump().find(kKey), std::string::npos);

  std::string all_logs;
  for (const auto& log : logs()) all_logs += log;
  EXPECT_NE(all_logs.find("整章生成第 1 次失败"), std::string::npos) << "the retry warning reached the log file";
  EXPECT_EQ(all_logs.find(kKey), std::string::npos);
  EXPECT_EQ(all_logs.find("LEAKCHECK"), std::string::npos);
}

// Every place that quotes a failing service's reply: the key must not come
// back whole, in another letter case, or as a piece left by an excerpt cut
// through it.
TEST_F(KeyLeakTest, NoPieceOfTheKeyInAnyAnswerEventOrLogLine) {
  const std::string key = "sk-Qx7Rw2Lp9ZmT4vBn8KcY3dHf6JsG";
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The chat excerpt is cut at 200 characters of the body, the listing's at
  // 300 of the message: each key straddles its cut.
  const std::string chat_echo = std::string(170, 'x') + key + " / " + upper;
  const std::string listing_echo = std::string(290, 'y') + key + " / " + upper;
  FakeAiServer ai;
  ai.script("GET", "/v1/models", FakeReply::error(401, listing_echo));
  ai.script("POST", "/v1/chat/completions", FakeReply::error(401, chat_echo));

  std::vector<std::string> outputs;
  const std::string url = ai.url("/v1");
  outputs.push_back(ok("fetch_provider_models",
                       fmt::format(R"({{"endpoint":"{}","apiKey":"{}","kind":"image"}})", url, key))
                        .dump());
  outputs.push_back(
      err("test_provider_config", fmt::format(R"({{"endpoint":"{}","model":"m","apiKey":"{}","kind":"image"}})", url, key))
          .dump());
  outputs.push_back(
      err("test_provider_config", fmt::format(R"({{"endpoint":"{}","model":"m","apiKey":"{}","kind":"chat"}})", url, key))
          .dump());
  add_connection_tests(outputs, url, key);
  auto provider = test::fake_provider(ai, false, "m", key);
  std::vector<ChatMessage> messages = {{"user", "你好"}};
  ai.clear_scripts();
  ai.script("POST", "/v1/chat/completions", FakeReply::text(chat_echo));  // not an event stream
  outputs.push_back(stream_failure(provider, messages));
  add_events_and_logs(outputs);
  ASSERT_EQ(ai.requests("/v1/models").size(), 3u);

  const std::string folded_key = lowered(key);
  for (const auto& out : outputs) {
    const std::string folded = lowered(out);
    for (std::size_t at = 0; at + 8 <= folded_key.size(); ++at)
      EXPECT_EQ(folded.find(folded_key.substr(at, 8)), std::string::npos) << key.substr(at, 8) << " in " << out;
  }
}

// A reply may spell the key with JSON escapes: the raw excerpt is masked,
// and so is the message once a reader has decoded it.
TEST_F(KeyLeakTest, AKeySpeltInJsonEscapesIsMaskedToo) {
  const std::string key = "sk-Esc4pe9Key2QwLm";
  std::string spelt = key.substr(0, 3);  // "sk-" plain, the rest escaped
  for (std::size_t i = 3; i < key.size(); ++i) spelt += fmt::format("\\u{:04x}", static_cast<unsigned>(key[i]));
  const std::string error_body = R"({"error":{"message":"bad key )" + spelt + R"(","type":"auth"}})";
  FakeAiServer ai;
  const std::string url = ai.url("/v1");
  std::vector<std::string> outputs;
  auto reply = [](std::string body) { return FakeReply::json_text(std::move(body), 401); };

  ai.script("GET", "/v1/models", reply(error_body));
  ai.script("POST", "/v1/chat/completions", reply(error_body));
  add_connection_tests(outputs, url, key);
  outputs.push_back(
      ok("fetch_provider_models", fmt::format(R"({{"endpoint":"{}","apiKey":"{}","kind":"image"}})", url, key)).dump());

  std::vector<ChatMessage> messages = {{"user", "你好"}};
  ai.script("POST", "/v1/messages", reply(error_body));
  auto anthropic = chat_complete(std::nullopt, std::nullopt, test::fake_provider(ai, true, "m", key), messages);
  ASSERT_FALSE(anthropic);
  outputs.push_back(anthropic.error().display());

  // An error frame in the middle of a stream, and a gateway page instead of one.
  ai.clear_scripts();
  ai.script("POST", "/v1/chat/completions", FakeReply::sse({R"(data: {"error":{"message":"bad key )" + spelt + "\"}}\n\n"}));
  ai.script("POST", "/v1/chat/completions", FakeReply::text("denied for " + spelt));
  for (int i = 0; i < 2; ++i) outputs.push_back(stream_failure(test::fake_provider(ai, false, "m", key), messages));
  add_events_and_logs(outputs);
  EXPECT_EQ(ai.requests("/v1/models").size(), 2u);

  // Every output decoded as a reader would (one level of JSON escapes,
  // twice for a dumped answer) before it is searched.
  auto decoded = [](std::string s) {
    for (int round = 0; round < 2; ++round) {
      std::string out;
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 5 < s.size() && s[i + 1] == 'u') {
          out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 4), nullptr, 16)));
          i += 5;
        } else if (s[i] == '\\' && i + 1 < s.size()) {
          out.push_back(s[++i]);
        } else {
          out.push_back(s[i]);
        }
      }
      s = std::move(out);
    }
    return lowered(std::move(s));
  };
  const std::string folded_key = lowered(key);
  ASSERT_GE(outputs.size(), 6u);
  for (const auto& out : outputs) EXPECT_EQ(decoded(out).find(folded_key), std::string::npos) << out;
  EXPECT_NE(outputs[0].find("***"), std::string::npos) << outputs[0];
  EXPECT_NE(outputs[2].find("***"), std::string::npos) << outputs[2];
}

}  // namespace
}  // namespace scrivane::ai
