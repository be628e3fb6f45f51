#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "lib.h"
#include "support/temp_dir.h"

namespace scrivane::test {

// Remembers every event, for assertions.
class RecordingSink : public EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override;
  std::vector<Event> events() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

// A stored shot as a test wants it: every field left alone is the table's
// default, and its shot number follows its position (order_index + 1)
// unless given.
struct TestShot {
  std::int64_t project_id = 0, chapter_id = 0, order_index = 0;
  std::optional<std::int64_t> shot_no;
  std::string scene, shot_type, visual_kind, action, dialogue, narration, emotion, speaker, image_prompt, video_prompt,
      status = "pending", source = "ai";
  std::vector<std::string> characters;
  std::optional<std::string> image_path;
  std::optional<std::int64_t> point_id;
  std::optional<std::string> deleted_at;
};

// HOME and XDG_DATA_HOME point into a fresh temporary folder for the test's
// life, so set-up makes its data folder there.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  const TempDir& dir() const { return dir_; }
  std::filesystem::path data_dir() const { return dir_.path() / "data" / "com.scrivane.app"; }

 private:
  TempDir dir_;
  std::string old_home_, old_xdg_;
  bool had_home_, had_xdg_;
};

// An answer as the page would receive it.
struct Answer {
  bool ok;
  nlohmann::ordered_json value;  // the result, or the rejection
};

// A started back end in a temporary data folder; commands go through the
// real dispatcher.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  App& app() { return *app_; }
  AppState& state() { return app_->state(); }
    // The context of a direct service call: the test's database and data
  // folder, events to `events` (the recording sink unless given).
  ServiceContext services(EventSink& events, tessel::Clock& clock = tessel::system_clock()) {
    return state().services(events, clock);
  }
  ServiceContext services(tessel::Clock& clock = tessel::system_clock()) { return services(sink_, clock); }
  // Runs a command and waits for its answer; an unknown name answers the
  // frame's not-found text.
  Answer invoke(const std::string& name, const std::string& json_args = "{}");
  // The result of a command that must succeed.
  nlohmann::ordered_json ok(const std::string& name, const std::string& json_args = "{}");
  // The rejection of a command that must fail.
  nlohmann::ordered_json err(const std::string& name, const std::string& json_args = "{}");

  // Direct SQL on the app's database, for fixtures and checks. `exec` and
  // `insert` answer the last inserted row id.
  template <class... A>
  std::int64_t exec(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    EXPECT_TRUE(conn);
    if (!conn) return -1;
    auto r = (*conn)->execute(sql, args...);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().display());
    return (*conn)->last_insert_rowid();
  }
  template <class... A>
  std::int64_t insert(const std::string& sql, const A&... args) {
    return exec(sql, args...);
  }
  // The shot inserted as it is given (no service runs); answers its id.
  std::int64_t add_test_shot(const TestShot& shot);
  // One integer of a query, or -1.
  template <class... A>
  std::int64_t int_of(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    EXPECT_TRUE(conn);
    if (!conn) return -1;
    auto r = (*conn)->template query_opt<std::int64_t>(
        sql, [](const db::Statement& row) { return row.read_i64(0); }, args...);
    EXPECT_TRUE(r) << sql;
    return r && *r ? **r : -1;
  }
  // One text of a query: "<null>" for NULL, "<none>" without a row.
  template <class... A>
  std::string text_of(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    EXPECT_TRUE(conn);
    if (!conn) return "<none>";
    auto r = (*conn)->template query_opt<std::string>(
        sql,
        [](const db::Statement& row) -> Result<std::string> {
          if (row.is_null(0)) return std::string("<null>");
          return row.read_text(0);
        },
        args...);
    EXPECT_TRUE(r) << sql;
    return r && *r ? **r : std::string("<none>");
  }

  std::unique_ptr<ScopedHome> home_;
  RecordingSink sink_;
  std::unique_ptr<App> app_;
};

}  // namespace scrivane::test
