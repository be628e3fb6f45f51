// Shared set-up of the storyboard tests: a work with a chapter, shots written
// straight into the table, and readers of the stored columns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "services/works/works_support.h"

namespace scrivane::test {

class StoryboardTest : public WorksTest {
 protected:
  void SetUp() override {
    WorksTest::SetUp();
    work_ = add_project("断剑");
    chapter_ = add_chapter(work_, "雨夜", 0, "林夜走进雨巷。");
  }

  // A live shot at the position, with the given text source.
  std::int64_t add_shot(std::int64_t order_index, const std::string& source = "ai",
                        std::int64_t chapter = 0) {
    return add_test_shot({.project_id = work_, .chapter_id = chapter ? chapter : chapter_, .order_index = order_index,
                          .scene = "旧场景", .emotion = "平静", .source = source});
  }

  std::string column(const std::string& name, std::int64_t shot) {
    return text_of(fmt::format("SELECT CAST({} AS TEXT) FROM storyboard_shot WHERE id = ?1", name), shot);
  }

  // The chapter's live shot ids in storyboard order.
  std::vector<std::int64_t> live_ids(std::int64_t chapter = 0) {
    std::vector<std::int64_t> out;
    for (const auto& s : ok("list_storyboard_shots", fmt::format(R"({{"chapterId":{}}})", chapter ? chapter : chapter_)))
      out.push_back(s["id"].get<std::int64_t>());
    return out;
  }

  std::int64_t work_ = 0, chapter_ = 0;
};

}  // namespace scrivane::test
