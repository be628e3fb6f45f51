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

// A work "断剑" with one chapter "雨夜", the scene of the shot media and film
// suites; `next_order_` places each new shot after the last.
class ChapterTest : public WorksTest {
 protected:
  void SetUp() override {
    WorksTest::SetUp();
    work_ = add_project("断剑");
    chapter_ = add_chapter(work_, "雨夜");
  }

  std::int64_t work_ = 0, chapter_ = 0, next_order_ = 0;
};

// The display text of a failed result, or "<ok>".
template <class T>
std::string error_text(const Result<T>& r) {
  return r ? std::string("<ok>") : r.error().display();
}

}  // namespace scrivane::test
