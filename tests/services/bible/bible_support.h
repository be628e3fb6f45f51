// Shared set-up of the story-bible tests: a started back end plus direct
// SQL for the rows these tests need but do not create through commands.
#pragma once

#include <cstdint>
#include <string>

#include "support/app_fixture.h"

namespace scrivane::test {

class BibleTest : public AppTest {
 protected:
  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    ASSERT_TRUE(conn) << conn.error().display();
    auto r = (*conn)->execute(sql, args...);
    ASSERT_TRUE(r) << sql << ": " << r.error().display();
  }

  template <class... A>
  std::int64_t insert(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    EXPECT_TRUE(conn);
    auto r = (*conn)->execute(sql, args...);
    EXPECT_TRUE(r) << sql << ": " << r.error().display();
    return (*conn)->last_insert_rowid();
  }

  // One text value of a query, or "<none>".
  template <class... A>
  std::string text_of(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    EXPECT_TRUE(conn);
    auto r = (*conn)->template query_opt<std::string>(
        sql, [](const db::Statement& row) { return row.read_text(0); }, args...);
    EXPECT_TRUE(r) << sql;
    return r && *r ? **r : std::string("<none>");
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

  std::int64_t add_project(const std::string& title, const std::string& summary = "") {
    return insert("INSERT INTO project (title, summary) VALUES (?1, ?2)", title, summary);
  }
};

}  // namespace scrivane::test
