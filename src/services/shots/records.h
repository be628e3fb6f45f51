// The records of storyboards: the stored shot and image candidate, the shot
// draft, the artifact summary and the argument records.
// Plain data whose `visit` lists the fields once, in order (see
// shared/record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::shots {

// One stored shot of a chapter. Its JSON form leaves out an empty
// visual_kind and video_prompt, a source of "ai" and an absent point_id.
struct StoryboardShot {
  SCRIVANE_STORED_RECORD(StoryboardShot, "storyboard_shot");
  std::int64_t id = 0, project_id = 0, chapter_id = 0, shot_no = 0, order_index = 0;
  std::string scene, shot_type, visual_kind;
  std::vector<std::string> characters;
  std::string action, dialogue, narration, emotion, camera, angle, composition, lens, lighting, speaker,
      image_prompt, negative_prompt, notes, video_prompt, source = "ai";
  std::optional<std::string> image_path;
  std::string status;
  std::optional<std::string> seed;
  std::string created_at, updated_at;
  std::optional<std::int64_t> point_id;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("project_id", project_id); v.field("chapter_id", chapter_id);
    v.field("shot_no", shot_no); v.field("order_index", order_index); v.field("scene", scene);
    v.field("shot_type", shot_type); v.omit_if("visual_kind", visual_kind, "");
    v.json_list("characters", characters); v.field("action", action); v.field("dialogue", dialogue);
    v.field("narration", narration); v.field("emotion", emotion); v.field("camera", camera);
    v.or_default("angle", angle); v.or_default("composition", composition); v.or_default("lens", lens);
    v.or_default("lighting", lighting); v.or_default("speaker", speaker);
    v.field("image_prompt", image_prompt); v.field("negative_prompt", negative_prompt);
    v.field("notes", notes); v.omit_if("video_prompt", video_prompt, "");
    v.omit_if("source", source, "ai"); v.field("image_path", image_path); v.field("status", status);
    v.field("seed", seed); v.field("created_at", created_at); v.field("updated_at", updated_at);
    v.omit_absent("point_id", point_id);
  }
};

// One image candidate of a shot; all eight keys always written.
struct ShotImage {
  SCRIVANE_STORED_RECORD(ShotImage, "shot_image");
  std::int64_t id = 0, shot_id = 0;
  std::string path, source, prompt_snapshot;
  std::optional<std::string> seed;
  std::optional<std::int64_t> provider_id;
  std::string created_at;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("shot_id", shot_id); v.field("path", path); v.field("source", source);
    v.or_default("prompt_snapshot", prompt_snapshot); v.field("seed", seed);
    v.field("provider_id", provider_id); v.field("created_at", created_at);
  }
};

// A shot before it is stored. Every key is optional; texts must be strings
// and characters a list of strings, while the two point fields are read
// leniently (read_lenient_integer) and never fail. Written with notes and
// video_prompt left out when empty and the point fields when absent.
struct ShotDraft {
  SCRIVANE_RECORD(ShotDraft);
  std::string scene, shot_type, visual_kind;
  std::vector<std::string> characters;
  std::string action, dialogue, narration, emotion, camera, angle, composition, lens, lighting, speaker,
      image_prompt, negative_prompt, notes, video_prompt;
  std::optional<std::int64_t> point_id, point_index;

  template <class V> void visit(V& v) {
    v.def("scene", scene); v.def("shot_type", shot_type); v.def("visual_kind", visual_kind);
    v.def("characters", characters); v.def("action", action); v.def("dialogue", dialogue);
    v.def("narration", narration); v.def("emotion", emotion); v.def("camera", camera);
    v.def("angle", angle); v.def("composition", composition); v.def("lens", lens);
    v.def("lighting", lighting); v.def("speaker", speaker); v.def("image_prompt", image_prompt);
    v.def("negative_prompt", negative_prompt); v.def("notes", notes); v.def("video_prompt", video_prompt);
    v.opt("point_id", point_id); v.opt("point_index", point_index);
  }
  nlohmann::ordered_json to_json() const;
  bool operator==(const ShotDraft&) const = default;
};

// What hangs on a chapter's live shots; the five keys always written.
struct ChapterArtifactSummary {
  SCRIVANE_ANSWER_RECORD(ChapterArtifactSummary);
  std::uint64_t shots = 0, shots_with_image = 0, user_images = 0, videos = 0, audios = 0;
  nlohmann::ordered_json to_json() const;
  bool operator==(const ChapterArtifactSummary&) const = default;

  template <class V> void visit(V& v) {
    v.field("shots", shots); v.field("shots_with_image", shots_with_image); v.field("user_images", user_images);
    v.field("videos", videos); v.field("audios", audios);
  }
};

struct StoryboardGenRequest {
  SCRIVANE_RECORD(StoryboardGenRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0, chapter_id = 0;
  std::optional<std::string> instruction;
  std::optional<Count> duration_secs;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id); v.opt("instruction", instruction);
    v.opt("duration_secs", duration_secs);
  }
};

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

struct ColumnMapEntry {
  SCRIVANE_RECORD(ColumnMapEntry);
  std::string header;
  std::optional<std::string> field;
  template <class V> void visit(V& v) { v.req("header", header); v.opt("field", field); }
};

enum class ImportFormat { Auto, Json, Table, Blocks, Prompts };

enum class PromptsSplit { Line, Paragraph };

struct ImportParseRequest {
  SCRIVANE_RECORD(ImportParseRequest);
  ImportFormat format = ImportFormat::Auto;
  std::optional<std::string> text, file_path, sheet;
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
json_read::ReadError read(const nlohmann::json& v, PromptsSplit& out);
// The draft's own rules instead of the generic record reader's.
json_read::ReadError read(const nlohmann::json& v, ShotDraft& out);

// The project package's form of a shot: `source` always written, and read
// as "legacy" when the package has none (written before shots carried one).
nlohmann::ordered_json write_package_storyboard_shot(const StoryboardShot& shot);
Result<StoryboardShot> read_package_storyboard_shot(const nlohmann::json& value);

// A candidate for AI assistants: the eight keys plus `absolute_path`, the
// data folder joined with a non-empty path (an absolute path stays as it is).
nlohmann::ordered_json write_shot_image_json(const ShotImage& image, std::string_view data_dir);

// The project package's shot_images array, read straight from its text: a
// key given twice in one object is refused, and the first element that fails
// fails the whole array (the media_tasks array: shot_media/media_task.h).
Result<std::vector<ShotImage>> read_shot_images_json(std::string_view text);

// An integer, or a string holding a decimal integer (optional sign, white
// space around it, the full-width space included) within 64 bits; anything
// else is no value, never an error.
std::optional<std::int64_t> read_lenient_integer(const nlohmann::json& v);

}  // namespace scrivane::shots
