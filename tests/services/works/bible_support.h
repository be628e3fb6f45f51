// Shared set-up of the story-bible tests: a started back end plus direct
// SQL for the rows these tests need but do not create through commands.
#pragma once

#include <cstdint>
#include <string>

#include "support/app_fixture.h"

namespace scrivane::test {

class BibleTest : public AppTest {
 protected:
  std::int64_t add_project(const std::string& title, const std::string& summary = "") {
    return insert("INSERT INTO project (title, summary) VALUES (?1, ?2)", title, summary);
  }
};

}  // namespace scrivane::test
