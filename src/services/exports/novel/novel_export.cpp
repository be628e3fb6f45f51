/*
 * Builds a novel as plain text, Markdown or a zip and writes it to a file. novel_file_bytes loads
 * the work and its chapters, passes each chapter through export_chapter and joins the results in
 * the wanted format. The zip takes the stored chapters instead and adds the story bible as JSON.
 * The bytes are complete before the file is begun, so an error while loading or building does not
 * touch the destination.
 */
#include "services/exports/novel/novel_export.h"

#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/works/bible.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "services/zip/zip_container.h"
#include "shared/file_fence.h"
#include "shared/text.h"

namespace scrivane::exports {
namespace {

using text::trim_whitespace;

bool has_volume_mark(std::string_view title) {
  for (std::string_view mark : {"章", "卷", "回", "节"})
    if (text::contains(title, mark)) return true;
  return false;
}

std::string word_count_line(std::int64_t n) { return fmt::format("（本章 {} 字）\n\n", n); }

// Sorted keys at every level: a record's own field order is not wanted here.
nlohmann::json sorted(const nlohmann::ordered_json& value) { return nlohmann::json::parse(value.dump()); }

template <class T>
nlohmann::json sorted_list(const std::vector<T>& rows) {
  // Starts as an array, so that a work without entries gets [] and not null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : rows) out.push_back(sorted(r.to_json()));
  return out;
}

// The archive in memory: 正文.txt, then story-bible.json, both deflated and
// dated now in UTC.
Result<std::string> build_zip(const std::string& body, const std::string& bible) {
  auto archive = zip::ZipWriter::in_memory(std::time(nullptr));
  // The pairs hold pointers, so the two texts are not copied for the loop.
  for (auto [name, bytes] : {std::pair{"正文.txt", &body}, std::pair{"story-bible.json", &bible}}) {
    if (auto r = archive.add(name, zip::kZipDeflate, *bytes); !r)
      return fail(AppError::custom(fmt::format("写入 zip 失败: {}", r.error().text())));
  }
  auto out = archive.finish_bytes();
  if (!out) return fail(AppError::custom(fmt::format("完成 zip 失败: {}", out.error().text())));
  return std::move(*out);
}

}  // namespace

// Removes the inline marks over the whole text first, then cleans line by line, so a line that
// held nothing but marks counts as blank in the second step.
std::string strip_ai_marks(std::string_view content) {
  std::string s;
  s.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    // Goes in pairs from the left and leaves a single star alone: "***a" becomes "*a".
    if (content.substr(i, 2) == "**") {
      ++i;
      continue;
    }
    s += content[i];
  }
  // Removes the backticks but not the words beside them: a line "```cpp" leaves "cpp".
  std::erase(s, '`');
  std::string out;
  bool last_empty = false, first = true;
  std::size_t start = 0;
  // With "<=" an empty last line is visited too; the step to `end + 1` then passes the size and
  // ends the loop.
  while (start <= s.size()) {
    std::size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    std::string_view line(s.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Takes one run of marks from the very start of the line: "## A" gives "A", but "> > a" gives
    // "> a", as the space ends the run.
    std::size_t marks = line.find_first_not_of("#>");
    line = marks == std::string_view::npos ? std::string_view{} : line.substr(marks);
    line = trim_whitespace(line);
    // Keeps one blank line out of each run: "a\n\n\nb" becomes "a\n\nb".
    if (!line.empty() || !last_empty) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    last_empty = line.empty();
    start = end + 1;
  }
  return std::string(trim_whitespace(out));
}

ExportedChapter export_chapter(std::string_view title, std::string_view content, std::int64_t number,
                               const ExportOptions& options) {
  ExportedChapter c;
  if (options.normalize_titles) {
    std::string_view t = trim_whitespace(title);
    // A title that already looks numbered stays: "第一章 雨" is kept, while "雨" as chapter 3 becomes
    // "第3章 雨". Both the opening "第" and one of the marks are needed, so "第一次" gets a number as
    // well.
    c.title = t.starts_with("第") && has_volume_mark(t) ? std::string(t) : fmt::format("第{}章 {}", number, t);
  } else {
    c.title = std::string(title);
  }
  c.content = options.strip_ai_marks ? strip_ai_marks(content) : std::string(content);
  // Counted after the marks are removed, so the number fits the text that is written.
  c.word_count = text::count_words(c.content);
  return c;
}

std::string novel_plain_text(const std::vector<ExportedChapter>& chapters, bool word_counts) {
  std::string out;
  for (const auto& c : chapters) {
    out += c.title;
    out += "\n\n";
    out += c.content;
    out += "\n\n";
    if (word_counts) out += word_count_line(c.word_count);
  }
  return out;
}

std::string novel_markdown(std::string_view work_title, const std::vector<ExportedChapter>& chapters,
                           bool word_counts) {
  std::string out = fmt::format("# {}\n\n", work_title);
  for (const auto& c : chapters) {
    out += fmt::format("## {}\n\n{}\n\n", c.title, c.content);
    if (word_counts) out += word_count_line(c.word_count);
  }
  return out;
}

Result<std::string> novel_file_bytes(db::SharedDb& db, std::int64_t project_id, std::string_view format,
                                     const ExportOptions& options) {
  auto project = TRY(works::load_project(db, project_id));
  if (!project) return fail(AppError::not_found("作品不存在"));
  auto stored = TRY(works::query_chapters(db, project_id));
  std::vector<ExportedChapter> chapters;
  chapters.reserve(stored.size());
  // Numbers follow the position in the query result, starting at 1.
  std::int64_t number = 0;
  for (const auto& c : stored) chapters.push_back(export_chapter(c.title, c.content, ++number, options));

  if (format == "md") return novel_markdown(project->title, chapters, options.append_word_count);
  // Any format other than "md" and "zip" gives plain text, not an error.
  if (format != "zip") return novel_plain_text(chapters, options.append_word_count);

  // The zip holds the chapters as stored, whatever the options.
  std::vector<ExportedChapter> as_stored;
  as_stored.reserve(stored.size());
  // The count of 0 is not shown, since the zip text is built without word counts.
  for (const auto& c : stored) as_stored.push_back({c.title, c.content, 0});
  nlohmann::json bible = nlohmann::json::object();
  bible["characters"] = sorted_list(TRY(works::query_characters(db, project_id)));
  bible["worldbuilding"] = sorted_list(TRY(works::query_worldbuilding(db, project_id)));
  bible["timeline"] = sorted_list(TRY(works::query_timeline(db, project_id)));
  bible["project"] = {{"genre", project->genre}, {"summary", project->summary}, {"title", project->title}};
  std::string bible_text;
  // dump throws on text that is not valid UTF-8; the exception becomes an ordinary error result
  // here.
  try {
    bible_text = bible.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::json(e.what()));
  }
  return build_zip(novel_plain_text(as_stored, false), bible_text);
}

Result<void> export_novel_to_file(db::SharedDb& db, std::int64_t project_id, std::string_view format,
                                  const std::filesystem::path& dest, const ExportOptions& options) {
  const std::string bytes = TRY(novel_file_bytes(db, project_id, format, options));
  return write_export_file(dest, [&](const PendingExport& file) { return write_pending(file, bytes); });
}

}  // namespace scrivane::exports
