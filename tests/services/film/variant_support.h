// A work with one chapter and live shots, for the variant tests.
#pragma once

#include <cstdint>
#include <string>

#include "support/app_fixture.h"

namespace scrivane::film::test {

class VariantTest : public scrivane::test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    project_ = insert("INSERT INTO project (title) VALUES ('作品')");
    chapter_ = insert("INSERT INTO chapter (project_id, title) VALUES (?1, '第一章')", project_);
  }
  std::int64_t add_shot(std::int64_t chapter = 0) {
    std::int64_t ch = chapter ? chapter : chapter_;
    std::int64_t n = int_of("SELECT COUNT(*) FROM storyboard_shot WHERE chapter_id = ?1", ch);
    return add_test_shot({.project_id = project_, .chapter_id = ch, .order_index = n});
  }
  std::int64_t project_ = 0, chapter_ = 0;
};

}  // namespace scrivane::film::test
