// A chapter's storyboard written out to a file of the user's choice: JSON,
// Markdown or plain text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "services/shots/records.h"
#include "shared/error.h"

namespace scrivane::storyboard {

// "# 分镜脚本", then per shot a "## 镜 {no} · {type}" heading and one
// "- **label**：value" line per non-blank value.
std::string storyboard_markdown(const std::vector<shots::StoryboardShot>& shots);
// Per shot "镜 {no}　[{type}]　{scene}" and one "label：value" line per
// non-blank value, then an empty line.
std::string storyboard_plain_text(const std::vector<shots::StoryboardShot>& shots);

// `format` "json" (pretty, two spaces) or "md", anything else plain text,
// compared exactly. InvalidInput "本章还没有分镜，无可导出" for a chapter
// without live shots; `dest` must be absolute. The file is replaced whole:
// a failed write leaves what was there.
Result<void> export_storyboard(db::SharedDb& db, std::int64_t chapter_id, std::string_view format,
                               std::string_view dest);

}  // namespace scrivane::storyboard
