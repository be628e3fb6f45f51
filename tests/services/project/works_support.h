// Shared set-up of the works and chapter tests: a started back end in a
// temporary data folder, its database for direct service calls, and direct
// SQL for rows and checks that the services themselves do not offer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/app_fixture.h"

namespace scrivane::test {

class WorksTest : public AppTest {
 protected:
  db::SharedDb& db() { return state().db; }
  const std::filesystem::path& data_dir() { return app().data_dir(); }

  template <class... A>
  std::int64_t exec(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    EXPECT_TRUE(conn);
    auto r = (*conn)->execute(sql, args...);
    EXPECT_TRUE(r) << sql << ": " << r.error().display();
    return (*conn)->last_insert_rowid();
  }

  template <class... A>
  std::int64_t int_of(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    EXPECT_TRUE(conn);
    auto r = (*conn)->template query_opt<std::int64_t>(
        sql, [](const db::Statement& row) { return row.read_i64(0); }, args...);
    EXPECT_TRUE(r) << sql;
    return r && *r ? **r : -1;
  }

  template <class... A>
  std::string text_of(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    EXPECT_TRUE(conn);
    auto r = (*conn)->template query_opt<std::string>(
        sql, [](const db::Statement& row) -> Result<std::string> {
          if (row.is_null(0)) return std::string("<null>");
          return row.read_text(0);
        },
        args...);
    EXPECT_TRUE(r) << sql;
    return r && *r ? **r : std::string("<none>");
  }

  std::int64_t add_project(const std::string& title) {
    return exec("INSERT INTO project (title) VALUES (?1)", title);
  }
  std::int64_t add_chapter(std::int64_t project_id, const std::string& title, std::int64_t order_index = 0,
                           const std::string& content = "") {
    return exec(
        "INSERT INTO chapter (project_id, title, order_index, content, word_count) VALUES (?1, ?2, ?3, ?4, ?5)",
        project_id, title, order_index, content, static_cast<std::int64_t>(content.size()));
  }
};

// The display text of a failed result, or "<ok>".
template <class T>
std::string error_text(const Result<T>& r) {
  return r ? std::string("<ok>") : r.error().display();
}

}  // namespace scrivane::test
