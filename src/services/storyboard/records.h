// The argument records of storyboards: plain data whose `visit` lists
// the fields once, in order (see shared/record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/record.h"

namespace scrivane::storyboard {

// The two ids are visited as required and start at 0, while the other fields are optional and stay
// empty when not given.
struct StoryboardGenRequest {
  SCRIVANE_RECORD(StoryboardGenRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0, chapter_id = 0;
  std::optional<std::string> instruction;
  std::optional<Count> duration_secs;
  // The key strings are written by hand beside the members, so a new member also needs a line
  // here, or the visitor does not see it.
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id); v.opt("instruction", instruction);
    v.opt("duration_secs", duration_secs);
  }
};

// Apart from the two ids each field is optional, which lets code tell a field that was not given
// from one given as empty text.
struct StoryboardShotInput {
  SCRIVANE_RECORD(StoryboardShotInput);
  std::int64_t project_id = 0, chapter_id = 0;
  std::optional<std::int64_t> shot_no, order_index;
  std::optional<std::string> scene, shot_type, visual_kind;
  std::optional<std::vector<std::string>> characters;
  std::optional<std::string> action, dialogue, narration, emotion, camera, angle, composition, lens,
      lighting, speaker, image_prompt, negative_prompt, notes, video_prompt, source;
  std::optional<std::int64_t> point_id;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("chapter_id", chapter_id); v.opt("shot_no", shot_no);
    v.opt("order_index", order_index); v.opt("scene", scene); v.opt("shot_type", shot_type);
    v.opt("visual_kind", visual_kind); v.opt("characters", characters); v.opt("action", action);
    v.opt("dialogue", dialogue); v.opt("narration", narration); v.opt("emotion", emotion);
    v.opt("camera", camera); v.opt("angle", angle); v.opt("composition", composition);
    v.opt("lens", lens); v.opt("lighting", lighting); v.opt("speaker", speaker);
    v.opt("image_prompt", image_prompt); v.opt("negative_prompt", negative_prompt);
    v.opt("notes", notes); v.opt("video_prompt", video_prompt); v.opt("source", source);
    v.opt("point_id", point_id);
  }
};

// The header is required but the field is not, so an entry can mention a column without assigning
// it to anything.
struct ColumnMapEntry {
  SCRIVANE_RECORD(ColumnMapEntry);
  std::string header;
  std::optional<std::string> field;
  template <class V> void visit(V& v) { v.req("header", header); v.opt("field", field); }
};

enum class ImportFormat { Auto, Json, Table, Blocks, Prompts };

enum class PromptsSplit { Line, Paragraph };

// No field is visited as required, so the record by itself does not insist on either text or
// file_path.
struct ImportParseRequest {
  SCRIVANE_RECORD(ImportParseRequest);
  ImportFormat format = ImportFormat::Auto;
  // For workbooks, read_xlsx_table trims sheet and treats a blank one as not given.
  std::optional<std::string> text, file_path, sheet;
  // Has three states: yes, no and not stated.
  std::optional<bool> has_header;
  std::optional<std::vector<ColumnMapEntry>> column_map;
  std::optional<PromptsSplit> prompts_split;
  template <class V> void visit(V& v) {
    v.def("format", format); v.opt("text", text); v.opt("file_path", file_path);
    v.opt("sheet", sheet); v.opt("has_header", has_header); v.opt("column_map", column_map);
    v.opt("prompts_split", prompts_split);
  }
};

// Read by the JSON record reader (found by argument-dependent lookup).
json_read::ReadError read(const nlohmann::json& v, ImportFormat& out);
// Stands in the enum's own namespace, since argument-dependent lookup would not find it elsewhere.
json_read::ReadError read(const nlohmann::json& v, PromptsSplit& out);

}  // namespace scrivane::storyboard
