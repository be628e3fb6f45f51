// Shared set-up of the AI writing tests: a started back end, direct SQL for
// the rows the tests need, a chat provider pointed at a fake AI service, and
// readers for what the fake service received.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/mod.h"
#include "services/ai/retry.h"
#include "shared/text.h"
#include "support/app_fixture.h"
#include "support/fake_ai.h"

namespace scrivane::test {

inline constexpr const char* kChatPath = "/v1/chat/completions";

// The story context of the 断剑 fixture: one character, chapter 青石镇
// before chapter 雨夜 with its outline.
inline constexpr std::string_view kDuanJianContext =
    "【作品】《断剑》 · 玄幻\n简介：少年得断剑\n\n"
    "【设定集·角色】\n- 林夜（主角）｜外貌 黑发金瞳\n\n"
    "【前文脉络】上一章「青石镇」结尾：\n第一章正文\n\n"
    "【本章章纲】雨夜遇袭";

// Each "{}" of a text replaced, in order, by the next value.
inline std::string sub(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out(text);
  std::size_t from = 0;
  for (auto v : values) {
    const auto at = out.find("{}", from);
    if (at == std::string::npos) break;
    out.replace(at, 2, v);
    from = at + v.size();
  }
  return out;
}

// `piece` written n times.
inline std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The messages of a chat request body, as {role, content} pairs.
inline std::vector<ai::ChatMessage> messages_of(const FakeRequest& request) {
  std::vector<ai::ChatMessage> out;
  const auto body = request.json();
  for (const auto& m : body.at("messages"))
    out.push_back({m.at("role").get<std::string>(), m.at("content").get<std::string>()});
  return out;
}

// "{role}: {content}" per message, for readable failures.
inline std::string show(const std::vector<ai::ChatMessage>& messages) {
  std::string out;
  for (const auto& m : messages) out += fmt::format("--- {}\n{}\n", m.role, m.content);
  return out;
}

// A chat completion of this text, or of this JSON written out.
inline FakeReply completion(const nlohmann::json& content) {
  return FakeReply::json_text(
      fake_ai::openai_completion(content.is_string() ? content.get<std::string>() : content.dump()));
}

// Exactly two messages: this system message, then this user message.
inline void expect_messages(const std::vector<ai::ChatMessage>& got, std::string_view system, std::string_view user) {
  ASSERT_EQ(got.size(), 2u) << show(got);
  EXPECT_EQ(got[0].role, "system");
  EXPECT_EQ(got[0].content, system);
  EXPECT_EQ(got[1].role, "user");
  EXPECT_EQ(got[1].content, user);
}

struct StreamEventSeen {
  std::string kind, text;
  bool operator==(const StreamEventSeen&) const = default;
};

class WritingTest : public AppTest {
 protected:
  template <class... A>
  std::int64_t count(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    EXPECT_TRUE(conn);
    auto r = (*conn)->template query_opt<std::int64_t>(
        sql, [](const db::Statement& row) { return row.read_i64(0); }, args...);
    EXPECT_TRUE(r) << sql;
    return r && *r ? **r : -1;
  }

  std::int64_t add_project(const std::string& title, const std::string& content_type = "novel",
                           const std::string& genre = "", const std::string& summary = "") {
    return insert(
        "INSERT INTO project (title, genre, summary, content_type, style_prompt, style_sample) "
        "VALUES (?1, ?2, ?3, ?4, '', '')",
        title, genre, summary, content_type);
  }

  std::int64_t add_chapter(std::int64_t project_id, const std::string& title, const std::string& content = "",
                           std::int64_t order_index = 0, const std::string& outline = "",
                           const std::string& summary = "") {
    return insert(
        "INSERT INTO chapter (project_id, title, content, word_count, order_index, outline, summary) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        project_id, title, content, text::count_words(content), order_index, outline, summary);
  }

  // The chapter's saved versions, oldest first, as "source:title:content:word_count".
  std::vector<std::string> chapter_versions(std::int64_t chapter_id) {
    std::vector<std::string> out;
    auto conn = state().db.lock();
    auto rows = (*conn)->query_list<std::string>(
        "SELECT source || ':' || title || ':' || content || ':' || word_count FROM chapter_version "
        "WHERE chapter_id = ?1 ORDER BY id",
        [](const db::Statement& row) { return row.read_text(0); }, chapter_id);
    if (rows) out = *rows;
    return out;
  }

  // A chat provider at the fake service's "/v1"; the first one is the default.
  std::int64_t add_provider(const FakeAiServer& server, const std::string& name = "测试供应商") {
    return ok("create_provider",
              fmt::format(R"({{"input":{{"name":"{}","endpoint":"{}","model":"fake-model","api_key":"sk-test"}}}})",
                          name, server.url("/v1")))
        .get<std::int64_t>();
  }

  // A call that a silent service holds, stopped through its request id: it
  // ends as Cancelled, within five seconds of the stop.
  void expect_stopped(std::future<Answer>& running, const std::string& id, const char* held) {
    using namespace std::chrono_literals;
    const auto stopped_at = std::chrono::steady_clock::now();
    ok("cancel_ai_request", fmt::format(R"({{"requestId":"{}"}})", id));
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << held << " still waits for the service";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 5s);
    const auto answer = running.get();
    EXPECT_EQ(answer.value.value("code", ""), "CANCELLED") << answer.value.dump();
  }
  // A stop that overtakes its call (request id "early") ends the call before
  // anything is sent.
  void expect_overtaken(const std::string& command, const std::string& json_args) {
    ai_.clear_scripts();
    ai_.clear_requests();
    ok("cancel_ai_request", R"({"requestId":"early"})");
    EXPECT_EQ(err(command, json_args)["code"], "CANCELLED");
    EXPECT_EQ(ai_.request_count(), 0u);
  }

  // The fake service's chat reply from now on (see completion).
  void reply_with(const nlohmann::json& content) { ai_.script("POST", kChatPath, completion(content)); }

  // The stream events sent under `name`, in order.
  std::vector<StreamEventSeen> stream_events(std::string_view name) const {
    std::vector<StreamEventSeen> out;
    for (const auto& e : sink_.events())
      if (e.name == name) out.push_back({e.payload.at("kind").get<std::string>(), e.payload.at("text").get<std::string>()});
    return out;
  }

  FakeAiServer ai_;
};

}  // namespace scrivane::test
