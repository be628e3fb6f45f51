// The records that novel import and export share with the page and with the
// user's files: the export options, one chapter of a split preview, and a
// work's meta data in a batch import. (The batch item is BatchImportItem of
// services/exports/records.h.)
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/record.h"
#include "services/writing/drafts.h"

namespace scrivane::exports {

// The `options` of export_novel; a missing key is false.
struct ExportOptions {
  SCRIVANE_RECORD(ExportOptions);
  bool normalize_titles = false;
  bool append_word_count = false;
  bool strip_ai_marks = false;
  template <class V> void visit(V& v) {
    v.def("normalize_titles", normalize_titles); v.def("append_word_count", append_word_count);
    v.def("strip_ai_marks", strip_ai_marks);
  }
};

// One chapter the split found, before anything is imported.
struct ChapterPreview {
  SCRIVANE_ANSWER_RECORD(ChapterPreview);
  std::string title;
  std::int64_t word_count = 0;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("title", title); v.field("word_count", word_count); }
};

nlohmann::ordered_json chapter_previews_to_json(std::span<const ChapterPreview> previews);

// A work's meta data (meta.yaml, meta.yml, or the front matter of _meta.md,
// meta.md or a novel file). Every key may be missing; unknown keys are
// skipped.
struct NovelMeta {
  std::string title, genre, summary;
  std::string cover;  // stored as the cover only when it is a valid media path
  std::vector<writing::CharacterSeed> characters;
  std::vector<writing::WorldSeed> worldbuilding;
  std::vector<writing::TimelineSeed> timeline;
};

// Reads the meta data from the JSON form of its YAML document (the YAML
// reader converts scalars, sequences and mappings and refuses a key given
// twice). An empty document gives all defaults; anything but a mapping is
// an error naming "struct NovelMeta".
std::expected<NovelMeta, std::string> novel_meta_from_yaml_value(const nlohmann::json& document);
// The same from the YAML text of a meta file or front matter.
std::expected<NovelMeta, std::string> novel_meta_from_yaml_text(std::string_view text);

}  // namespace scrivane::exports
