/*
 * Renders a chapter's live shots as JSON, Markdown or plain text and hands the finished text to a
 * whole-file write. The two text renderers take their labelled values from one shared list, so a
 * label or its place in the order changes for both at once. JSON bypasses that list and writes the
 * record's own fields. The body is built completely in memory before the destination is touched,
 * so a failure while rendering leaves an existing file alone.
 */
#include "services/storyboard/shots/export.h"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/shots/shot_rows.h"
#include "services/storyboard/shots/editing.h"
#include "shared/file_write.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::storyboard {

namespace {

// The label is a view and owns nothing; it works because the labels are string literals. The value
// is an owned copy, so a line does not depend on the shot after it is built.
struct Line {
  std::string_view label;
  std::string value;  // trimmed
};

// The shot's values after its heading, in export order.
std::vector<Line> shot_lines(const shots::StoryboardShot& shot, bool with_scene) {
  auto trimmed = [](const std::string& v) { return std::string(text::trim_whitespace(v)); };
  std::vector<Line> lines;
  // Plain text asks for no scene line because its heading line already carries the scene; Markdown
  // has it as a list item.
  if (with_scene) lines.push_back({"场景", trimmed(shot.scene)});
  // No trimming here: join_list_items already trims the names and drops blank ones, so a list of
  // blanks gives an empty value and the line is skipped.
  lines.push_back({"角色", join_list_items(shot.characters)});
  lines.push_back({"动作", trimmed(shot.action)});
  lines.push_back({"对白", trimmed(shot.dialogue)});
  lines.push_back({"旁白", trimmed(shot.narration)});
  lines.push_back({"出图提示词", trimmed(shot.image_prompt)});
  lines.push_back({"反向提示词", trimmed(shot.negative_prompt)});
  return lines;
}

}  // namespace

std::string storyboard_markdown(const std::vector<shots::StoryboardShot>& shots) {
  std::string out = "# 分镜脚本\n\n";
  for (const auto& shot : shots) {
    const auto type = text::trim_whitespace(shot.shot_type);
    // Shot 3 of type "近景" gives "## 镜 3 · 近景"; a blank type drops the dot too, leaving "## 镜 3".
    out += type.empty() ? fmt::format("## 镜 {}\n\n", shot.shot_no) : fmt::format("## 镜 {} · {}\n\n", shot.shot_no, type);
    for (const auto& line : shot_lines(shot, true))
      if (!line.value.empty()) out += fmt::format("- **{}**：{}\n", line.label, line.value);
    out += '\n';
  }
  return out;
}

std::string storyboard_plain_text(const std::vector<shots::StoryboardShot>& shots) {
  std::string out;
  for (const auto& shot : shots) {
    out += fmt::format("镜 {}", shot.shot_no);
    if (const auto type = text::trim_whitespace(shot.shot_type); !type.empty()) out += fmt::format("　[{}]", type);
    if (const auto scene = text::trim_whitespace(shot.scene); !scene.empty()) out += fmt::format("　{}", scene);
    out += '\n';
    for (const auto& line : shot_lines(shot, false))
      if (!line.value.empty()) out += fmt::format("{}：{}\n", line.label, line.value);
    out += '\n';
  }
  return out;
}

Result<void> export_storyboard(db::SharedDb& db, std::int64_t chapter_id, std::string_view format,
                               std::string_view dest) {
  const auto shots = TRY(shots::query_chapter_shots(db, chapter_id));
  // Comes before the path check, so an empty chapter is reported as empty even when the
  // destination is also unusable.
  if (shots.empty()) return fail(AppError::invalid_input("本章还没有分镜，无可导出"));
  const std::filesystem::path path{std::string(dest)};
  // A relative path would be resolved against the process's working directory, which the user does
  // not see.
  if (!path.is_absolute()) return fail(AppError::invalid_input("导出位置必须是绝对路径"));
  std::string body;
  if (format == "json") {
    auto list = nlohmann::ordered_json::array();
    for (const auto& shot : shots) list.push_back(record_json::write(shot));
    // dump throws on text that is not valid UTF-8; the exception is turned into an error result
    // here, before anything is written.
    try {
      body = list.dump(2);
    } catch (const nlohmann::json::exception& e) {
      return fail(AppError::json(e.what()));
    }
  } else if (format == "md") {
    body = storyboard_markdown(shots);
  } else {
    body = storyboard_plain_text(shots);
  }
  return write_file_replacing(path, body);
}

}  // namespace scrivane::storyboard
