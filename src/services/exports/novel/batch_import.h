// Many finished novels brought in at once: in file mode every file is one
// work (a YAML front matter may open it); in folder mode every novel is a
// folder of Markdown chapter files with an optional meta file. The preview
// writes nothing; the import creates each work on its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/exports/io_records.h"
#include "services/exports/novel/novel_split.h"
#include "services/exports/records.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::exports {

struct FrontMatter {
  std::optional<NovelMeta> meta;  // none when the text has no closed block
  std::string body;
};
// A block between "---" lines at the very top; a block that does not parse
// is InvalidInput "front-matter YAML 解析失败: {}".
Result<FrontMatter> split_front_matter(std::string_view text);

bool is_meta_file_name(const std::filesystem::path& path);
bool is_markdown_file(const std::filesystem::path& path);
// meta.yaml / meta.yml, else the front matter of _meta.md / meta.md (names
// in any ASCII case); none when there is no meta file.
Result<std::optional<NovelMeta>> read_novel_meta(const std::filesystem::path& folder);
bool folder_has_markdown_chapters(const std::filesystem::path& folder);
// Chapter files of a folder, not recursive, by name in code-point order.
std::vector<std::filesystem::path> list_novel_chapter_files(const std::filesystem::path& folder);
Result<SplitChapter> read_markdown_chapter(const std::filesystem::path& file);

struct BatchImportUnit {
  std::string source, suggested_title;
  std::optional<NovelMeta> meta;
  std::vector<ChapterPreview> chapters;
  bool has_front_matter = false;
  std::string warning;
  nlohmann::ordered_json to_json() const;
};

struct BatchImportOne {
  SCRIVANE_ANSWER_RECORD(BatchImportedWork);
  std::string source;
  std::int64_t project_id = 0;
  std::string title;
  std::int64_t chapters = 0, characters = 0, worldbuilding = 0, timeline = 0;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("source", source); v.field("project_id", project_id); v.field("title", title);
    v.field("chapters", chapters); v.field("characters", characters); v.field("worldbuilding", worldbuilding);
    v.field("timeline", timeline);
  }
};

struct BatchImportFail {
  SCRIVANE_ANSWER_RECORD(BatchImportFail);
  std::string source, title, error;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("source", source); v.field("title", title); v.field("error", error); }
};

struct BatchImportResult {
  SCRIVANE_ANSWER_RECORD(BatchImportResult);
  std::vector<BatchImportOne> created;
  std::vector<BatchImportFail> failed;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("created", created); v.field("failed", failed); }
};

std::vector<BatchImportUnit> batch_import_preview(const std::vector<std::string>& paths, BatchImportMode mode,
                                                  std::string_view rule, const std::optional<std::string>& custom);

// Each item on its own: its failure is listed and the next goes on. The
// work and its chapters are written in one transaction; when the story
// bible then fails, the work goes to the recycle bin.
BatchImportResult batch_import(db::SharedDb& db, const BatchImportRequest& request);

}  // namespace scrivane::exports
