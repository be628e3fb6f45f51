// The media task rows and progress events the dubbing and clip suites read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/works/works_support.h"

namespace scrivane::test {

class MediaTaskTest : public ChapterTest {
 protected:
  std::int64_t task_count() { return int_of("SELECT COUNT(*) FROM media_task"); }

  // The phases sent for a task, in order (repeats of "running" kept).
  std::vector<std::string> phases(std::int64_t task_id) {
    std::vector<std::string> out;
    for (const auto& e : sink_.events())
      if (e.name == "media://task-progress" && e.payload["taskId"] == task_id)
        out.push_back(e.payload["phase"].get<std::string>());
    return out;
  }
};

}  // namespace scrivane::test
