/*
 * Previews and imports many novels, each from one text file or one folder of Markdown chapters.
 * Both ways share the same readers for meta data and chapters, but differ on errors: the preview
 * still returns a unit when meta data or text cannot be read, while the import fails the item. A
 * created work is stored with its chapters first and gets its characters, worldbuilding and
 * timeline afterwards, because these need the project id. No item depends on the result of
 * another.
 */
#include "services/exports/novel/batch_import.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/exports/novel/novel_import.h"
#include "services/works/project.h"
#include "services/works/project_media.h"
#include "services/writing/bible_draft.h"
#include "shared/lifetime.h"
#include "shared/text.h"
#include "shared/text_decode.h"
#include "shared/record_json.h"

namespace scrivane::exports {
namespace fs = std::filesystem;
using nlohmann::ordered_json;
using text::is_blank;
using text::trim_whitespace;

namespace {

// Unicode White_Space off one end only.
std::string_view trim_end(std::string_view s SCRIVANE_LIFETIMEBOUND) {
  // The trimmed view lies inside `s`, so the distance from the start of `s` to its end is the
  // length to keep: "  ab " has its text at 2 to 4 and gives "  ab". An empty result is returned
  // before its pointer is used.
  std::string_view t = trim_whitespace(s);
  return t.empty() ? t : s.substr(0, static_cast<std::size_t>(t.data() + t.size() - s.data()));
}

std::string_view trim_start(std::string_view s SCRIVANE_LIFETIMEBOUND) {
  std::string_view t = trim_whitespace(s);
  // The mirror case: for " ab " the trimmed text starts at 1, which leaves "ab ".
  return t.empty() ? t : s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

std::string path_text(const fs::path& p) { return p.string(); }

// The last component, ignoring trailing separators.
std::string own_name(const fs::path& p, bool strip_extension) {
  // filename() of a path that ends in a separator is empty, so "/a/book/" is cut to "/a/book"
  // first. A lone "/" stays and gets the fallback name below.
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  fs::path q(s);
  // Only files lose their extension; a folder called "vol.1" must keep the ".1".
  std::string name = strip_extension ? q.stem().string() : q.filename().string();
  if (name.empty() || name == "/" || !text::is_valid_utf8(name)) return "未命名";
  return name;
}

// Blank text becomes nullopt, so that callers can chain the next source with or_else or value_or.
std::optional<std::string> nonblank_trimmed(std::string_view s) {
  auto t = trim_whitespace(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// What one source yields before anything is written; `meta` is none when the source has no meta
// data.
struct Gathered {
  std::optional<NovelMeta> meta;
  std::vector<SplitChapter> chapters;
};

// The first file that cannot be read fails the whole folder, so a work is not created with a
// chapter missing.
Result<Gathered> gather_folder(const fs::path& folder) {
  Gathered g;
  g.meta = TRY(read_novel_meta(folder));
  for (const auto& file : list_novel_chapter_files(folder)) g.chapters.push_back(TRY(read_markdown_chapter(file)));
  return g;
}

// The front matter comes off before the split; otherwise its lines would be taken as novel text.
Result<Gathered> gather_file(const fs::path& file, std::string_view rule, const std::optional<std::string>& custom) {
  auto text = TRY(read_novel_text_file(file));
  auto front = TRY(split_front_matter(text));
  Gathered g;
  g.meta = std::move(front.meta);
  g.chapters = TRY(split_novel_chapters(front.body, rule, custom));
  return g;
}

// Reads the source completely, then writes the work, then the setting lists. An error before the
// write leaves nothing in the database.
Result<BatchImportOne> import_item(db::SharedDb& db, const BatchImportRequest& req, const BatchImportItem& item) {
  // A request without a mode is read as file mode.
  bool folder = req.mode.value_or(BatchImportMode::File) == BatchImportMode::Folder;
  auto g = folder ? TRY(gather_folder(item.source))
                  : TRY(gather_file(item.source, req.rule.value_or(""), req.custom_regex));
  if (g.chapters.empty()) return fail(AppError::invalid_input("未能切分出任何章节"));

  const NovelMeta empty;
  const NovelMeta& meta = g.meta ? *g.meta : empty;
  works::ProjectInput input;
  // The first source that is not blank wins: the item, then the meta data, then the file or folder
  // name. An item title of "  " with a meta title "A" gives "A". Genre and summary follow the same
  // order but may stay unset.
  input.title = nonblank_trimmed(item.title)
                    .or_else([&] { return nonblank_trimmed(meta.title); })
                    .value_or(own_name(item.source, !folder));
  input.genre = nonblank_trimmed(item.genre).or_else([&] { return nonblank_trimmed(meta.genre); });
  input.summary = nonblank_trimmed(item.summary).or_else([&] { return nonblank_trimmed(meta.summary); });
  // A cover path that is not valid is dropped and does not fail the item.
  if (auto cover = nonblank_trimmed(meta.cover); cover && works::is_valid_media_rel_path(*cover))
    input.cover_path = cover;
  input.status = "已完结";

  auto project_id = TRY(write_work_with_chapters(db, input, g.chapters));
  BatchImportOne one{item.source, project_id, input.title, static_cast<std::int64_t>(g.chapters.size())};
  // Without any setting entries no bible is written and the three counts in `one` stay 0.
  if (!meta.characters.empty() || !meta.worldbuilding.empty() || !meta.timeline.empty()) {
    writing::SettingDraft draft;
    draft.characters = meta.characters;
    draft.worldbuilding = meta.worldbuilding;
    draft.timeline = meta.timeline;
    // The work is already stored at this point, so an error here can no longer be answered by just
    // returning.
    auto bible = writing::create_bible_from_draft(db, project_id, draft);
    if (!bible) {
      // Never half-visible: the work goes to the recycle bin with what it has.
      (void)works::soft_delete_project(db, project_id);
      // The caller gets the error that led to the deletion, not the result of the deletion.
      return fail(std::move(bible).error());
    }
    one.characters = bible->characters;
    one.worldbuilding = bible->worldbuilding;
    one.timeline = bible->timeline;
  }
  return one;
}

// Meta data that cannot be parsed ends the preview with a warning and no chapters, as the import
// would fail on the same error.
BatchImportUnit preview_folder(const fs::path& folder) {
  BatchImportUnit u;
  u.source = path_text(folder);
  std::string name = own_name(folder, false);
  auto meta = read_novel_meta(folder);
  if (!meta) {
    u.suggested_title = name;
    u.warning = fmt::format("元数据解析失败：{}", meta.error().display());
    return u;
  }
  std::vector<SplitChapter> chapters;
  for (const auto& file : list_novel_chapter_files(folder))
    if (auto c = read_markdown_chapter(file)) chapters.push_back(std::move(*c));
  u.chapters = chapter_previews(chapters);
  if (u.chapters.empty()) u.warning = "目录下未找到章节 md";
  u.meta = std::move(*meta);
  // This also holds for meta data from a meta.yaml. A _meta.md without a closed block gives false.
  u.has_front_matter = u.meta.has_value();
  u.suggested_title = u.meta ? nonblank_trimmed(u.meta->title).value_or(name) : name;
  return u;
}

BatchImportUnit preview_file(const std::string& path, std::string_view rule,
                             const std::optional<std::string>& custom) {
  BatchImportUnit u;
  u.source = path;
  std::string name = own_name(path, true);
  // Set before the first read, so that a unit returned early still has a title.
  u.suggested_title = name;
  auto text = read_novel_text_file(path);
  if (!text) {
    u.warning = fmt::format("读取失败: {}", text.error().display());
    return u;
  }
  std::string body;
  // On a parse error the whole text, block included, goes to the split. split_front_matter builds
  // its own copy, so `*text` is still complete when it is moved in the else branch.
  if (auto front = split_front_matter(*text)) {
    u.meta = std::move(front->meta);
    body = std::move(front->body);
  } else {
    u.warning = fmt::format("front-matter 已忽略：{}", front.error().display());
    body = std::move(*text);
  }
  if (auto chapters = split_novel_chapters(body, rule, custom)) u.chapters = chapter_previews(*chapters);
  // An earlier front matter warning is kept, since it says more than the missing chapters do.
  if (u.chapters.empty() && u.warning.empty()) u.warning = "未能切分出章节";
  u.has_front_matter = u.meta.has_value();
  if (u.meta) u.suggested_title = nonblank_trimmed(u.meta->title).value_or(name);
  return u;
}

ordered_json meta_json(const NovelMeta& m) {
  return ordered_json{{"title", m.title},
                      {"genre", m.genre},
                      {"summary", m.summary},
                      {"cover", m.cover},
                      {"characters", writing::write_setting_draft_characters(m.characters)},
                      {"worldbuilding", writing::write_setting_draft_worldbuilding(m.worldbuilding)},
                      {"timeline", writing::write_setting_draft_timeline(m.timeline)}};
}

}  // namespace

// Example: "---\ntitle: A\n---\n\nText" gives the title "A" and the body "Text". Without a closed
// block the whole text is the body, with its line ends already converted.
Result<FrontMatter> split_front_matter(std::string_view raw) {
  // CR LF pairs become LF; a lone CR stays.
  std::string text;
  text.reserve(raw.size());
  // Looks one byte ahead: in "a\r\r\nb" the first CR stays and the second goes, giving "a\r\nb".
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
  auto lines = text::split_lines_lf(text);
  // Whitespace after the dashes is allowed, but not before them: "--- " opens a block and " ---"
  // does not.
  if (lines.empty() || trim_end(lines[0]) != "---") return FrontMatter{std::nullopt, std::move(text)};
  std::size_t close = 1;
  while (close < lines.size() && trim_end(lines[close]) != "---") ++close;
  // No closing line was found, so the dashes at the top are ordinary text, such as a scene break.
  if (close >= lines.size()) return FrontMatter{std::nullopt, std::move(text)};
  std::string yaml;
  for (std::size_t i = 1; i < close; ++i) {
    yaml += lines[i];
    yaml += '\n';
  }
  FrontMatter out;
  // An empty block still counts as present: the result is a default NovelMeta, not none.
  if (text::is_blank(yaml)) {
    out.meta = NovelMeta{};
  } else {
    auto meta = novel_meta_from_yaml_text(yaml);
    if (!meta) return fail(AppError::invalid_input(fmt::format("front-matter YAML 解析失败: {}", meta.error())));
    out.meta = std::move(*meta);
  }
  std::string body;
  for (std::size_t i = close + 1; i < lines.size(); ++i) {
    // The LF goes between lines and not after the last one, so joining adds no line end that the
    // text did not have.
    if (i > close + 1) body += '\n';
    body += lines[i];
  }
  out.body = std::string(trim_start(body));
  return out;
}

// Keeps the meta files out of the chapter lists; the names must match those in read_novel_meta.
bool is_meta_file_name(const fs::path& path) {
  std::string name = text::ascii_lower(path.filename().string());
  return name == "meta.yaml" || name == "meta.yml" || name == "_meta.md" || name == "meta.md";
}

// The error_code overload makes a path that cannot be examined count as no Markdown file instead
// of throwing.
bool is_markdown_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && text::ascii_lower(path.extension().string()) == ".md";
}

Result<std::optional<NovelMeta>> read_novel_meta(const fs::path& folder) {
  // Names compare without ASCII case: find each kind's file by listing once.
  std::optional<fs::path> found[4];
  // The order is the precedence: entries 0 and 1 are plain YAML, 2 and 3 are Markdown with a front
  // matter. The loops below rely on these positions.
  static constexpr std::string_view kNames[4] = {"meta.yaml", "meta.yml", "_meta.md", "meta.md"};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    std::string name = text::ascii_lower(it->path().filename().string());
    // Where the file system tells case apart, "Meta.yaml" and "meta.yaml" can both exist. The
    // smaller path wins, here "Meta.yaml", so the choice does not depend on the listing order.
    for (int i = 0; i < 4; ++i)
      if (name == kNames[i] && (!found[i] || it->path() < *found[i])) found[i] = it->path();
  }
  for (int i = 0; i < 2; ++i) {
    if (!found[i]) continue;
    auto text = TRY(read_novel_text_file(*found[i]));
    // A blank YAML file gives default meta data, not none, just as an empty front matter block
    // does.
    if (text::is_blank(text)) return std::optional<NovelMeta>(NovelMeta{});
    auto meta = novel_meta_from_yaml_text(text);
    if (!meta)
      return fail(AppError::invalid_input(
          fmt::format("{} 解析失败: {}", found[i]->filename().string(), meta.error())));
    return std::optional<NovelMeta>(std::move(*meta));
  }
  for (int i = 2; i < 4; ++i) {
    if (!found[i]) continue;
    auto text = TRY(read_novel_text_file(*found[i]));
    // The first Markdown meta file found decides, even when it has no block: meta.md is then not
    // tried after _meta.md.
    return TRY(split_front_matter(text)).meta;
  }
  return std::optional<NovelMeta>();
}

// Tells the preview whether a folder is itself a novel or may hold novels in its subfolders. It
// stops at the first chapter file.
bool folder_has_markdown_chapters(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (is_markdown_file(it->path()) && !is_meta_file_name(it->path())) return true;
  return false;
}

std::vector<fs::path> list_novel_chapter_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    // The file name can become the chapter title, so it has to be valid UTF-8.
    if (!text::is_valid_utf8(p.filename().string())) continue;
    if (is_markdown_file(p) && !is_meta_file_name(p)) files.push_back(p);
  }
  // Names compare as bytes, not as numbers: "10.md" comes before "2.md", while "02.md" comes
  // before "10.md".
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

// The title comes from the front matter, else from a heading on the first line that is not blank,
// else from the file name without its extension.
Result<SplitChapter> read_markdown_chapter(const fs::path& file) {
  auto text = TRY(read_novel_text_file(file));
  std::optional<std::string> front_title;
  std::string body;
  if (auto front = split_front_matter(text)) {
    if (front->meta) front_title = nonblank_trimmed(front->meta->title);
    body = std::move(front->body);
  } else {
    // A block that does not parse stays in the chapter text and does not fail the file.
    body = std::move(text);
  }
  auto lines = text::split_lines_lf(body);
  std::optional<std::string> heading;
  std::string content = body;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (text::is_blank(lines[i])) continue;
    auto l = trim_start(lines[i]);
    if (l.starts_with('#')) {
      // Takes off any number of "#", with or without a space after them: "## 第一章" gives "第一章". A
      // line of "#" alone leaves nothing, so it is no heading and stays in the content.
      auto rest = trim_whitespace(l.substr(l.find_first_not_of('#') == std::string_view::npos
                                               ? l.size()
                                               : l.find_first_not_of('#')));
      if (!rest.empty()) {
        heading = std::string(rest);
        // The heading line leaves the content even when the front matter title wins, so the title
        // does not appear twice.
        content.clear();
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
          if (j > i + 1) content += '\n';
          content += lines[j];
        }
      }
    }
    // Only the first line that is not blank is looked at; later headings belong to the text.
    break;
  }
  std::string title = front_title.or_else([&] { return heading; }).value_or(file.stem().string());
  if (title.empty()) title = "章节";
  return SplitChapter{std::move(title), std::string(trim_chapter_body(content))};
}

std::vector<BatchImportUnit> batch_import_preview(const std::vector<std::string>& paths, BatchImportMode mode,
                                                  std::string_view rule, const std::optional<std::string>& custom) {
  std::vector<BatchImportUnit> units;
  for (const auto& path : paths) {
    if (mode == BatchImportMode::File) {
      units.push_back(preview_file(path, rule, custom));
      continue;
    }
    // A folder with chapter files of its own is one novel, and its subfolders are not looked at.
    // Otherwise each direct subfolder with chapter files is a novel, and a path without any adds
    // no unit.
    if (folder_has_markdown_chapters(path)) {
      units.push_back(preview_folder(path));
      continue;
    }
    std::vector<fs::path> subfolders;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code de;
      if (it->is_directory(de) && text::is_valid_utf8(it->path().filename().string()))
        subfolders.push_back(it->path());
    }
    // Directory listings have no fixed order; sorting gives the same preview each time.
    std::sort(subfolders.begin(), subfolders.end());
    for (const auto& sub : subfolders)
      if (folder_has_markdown_chapters(sub)) units.push_back(preview_folder(sub));
  }
  return units;
}

BatchImportResult batch_import(db::SharedDb& db, const BatchImportRequest& request) {
  BatchImportResult result;
  for (const auto& item : request.items) {
    if (auto one = import_item(db, request, item)) {
      result.created.push_back(std::move(*one));
    } else {
      // The title listed here is the one from the request, which may be blank, and not the one
      // import_item would have chosen.
      result.failed.push_back({item.source, item.title, one.error().display()});
    }
  }
  return result;
}

ordered_json BatchImportUnit::to_json() const {
  return ordered_json{{"source", source},
                      {"suggested_title", suggested_title},
                      {"meta", meta ? meta_json(*meta) : ordered_json(nullptr)},
                      {"chapters", chapter_previews_to_json(chapters)},
                      {"has_front_matter", has_front_matter},
                      {"warning", warning}};
}

ordered_json BatchImportOne::to_json() const { return record_json::write(*this); }

ordered_json BatchImportFail::to_json() const { return record_json::write(*this); }

ordered_json BatchImportResult::to_json() const { return record_json::write(*this); }

}  // namespace scrivane::exports
