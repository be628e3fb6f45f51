/*
 * Builds a draft's JSON tree from the bottom up: small builders make ids, materials and segments,
 * and build_draft_content wraps the collected lists in tracks and a document whose other keys are
 * mostly fixed values. Segments refer to materials by id string, so a caller must give both sides
 * the same id. Ids are drawn from the DraftRandom passed in, which makes the order of the draws
 * part of the output when the generator is seeded. draft_json_text turns a finished tree into
 * text.
 */
#include "services/exports/draft/draft_content.h"

#include <openssl/rand.h>

#include <random>

namespace scrivane::exports {
namespace {

// Keeps no member state. Ids come from OpenSSL's generator, with a per-thread engine standing in
// when that fails.
class SystemRandom : public DraftRandom {
 public:
  std::array<std::uint8_t, 16> random_id_bytes() override {
    std::array<std::uint8_t, 16> out{};
    // RAND_bytes returns 1 on success and another value on failure; the fallback then overwrites
    // the whole array, so no half-filled id is returned.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
      // The generator failing is near impossible; ids must still differ.
      thread_local std::mt19937_64 fallback{std::random_device{}()};
      // One 64-bit draw per byte, keeping its low 8 bits. The engine lives as long as the thread,
      // so a second failure continues the sequence instead of repeating it.
      for (auto& b : out) b = static_cast<std::uint8_t>(fallback());
    }
    return out;
  }
};

// One engine runs on across calls, so an id depends on the seed and on how many ids were drawn
// before it. An extra draw early on shifts the ids that follow.
class SeededRandom : public DraftRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : gen_(seed) {}
  std::array<std::uint8_t, 16> random_id_bytes() override {
    std::array<std::uint8_t, 16> out{};
    // Two 64-bit draws fill the 16 bytes, lowest byte first: a draw of 0x0102030405060708 gives 08
    // 07 06 05 04 03 02 01. Shifting, rather than copying memory, gives the same bytes on
    // little-endian and big-endian machines, which fixed test output depends on.
    for (std::size_t i = 0; i < out.size(); i += 8) {
      std::uint64_t v = gen_();
      for (std::size_t j = 0; j < 8; ++j) out[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
    }
    return out;
  }

 private:
  std::mt19937_64 gen_;
};

// An explicit array, because a default-constructed DraftJson is null and would be written as such.
DraftJson empty_list() { return DraftJson::array(); }

// The corners are fractions of the picture with y growing downwards: the upper corners have y 0
// and the lower ones y 1, so nothing is cut off.
DraftJson full_frame_crop() {
  return {{"lower_left_x", 0.0},  {"lower_left_y", 1.0},  {"lower_right_x", 1.0}, {"lower_right_y", 1.0},
          {"upper_left_x", 0.0},  {"upper_left_y", 0.0},  {"upper_right_x", 1.0}, {"upper_right_y", 0.0}};
}

// Both values are microseconds, the unit in which export_jianying_draft turns the total into
// seconds.
DraftJson timerange(std::int64_t start, std::int64_t duration) {
  return {{"duration", duration}, {"start", start}};
}

// The keys picture and audio segments share.
DraftJson segment_base(std::string_view id, std::string_view material_id, std::int64_t start,
                       std::int64_t duration, std::string_view speed_id) {
  // Callers complete this object: clip, hdr_settings and the volume keys differ between picture
  // and sound and are set by the two builders below.
  DraftJson s = DraftJson::object();
  s["common_keyframes"] = empty_list();
  s["enable_adjust"] = true;
  s["enable_color_correct_adjust"] = false;
  s["enable_color_curves"] = true;
  s["enable_color_match_adjust"] = false;
  s["enable_color_wheels"] = true;
  s["enable_lut"] = true;
  s["enable_smart_color_adjust"] = false;
  // The segment names its speed material by id, so an object from build_speed_material with this
  // same id has to be in the draft's speeds list.
  s["extra_material_refs"] = DraftJson::array({std::string(speed_id)});
  s["id"] = std::string(id);
  s["is_tone_modify"] = false;
  s["keyframe_refs"] = empty_list();
  s["material_id"] = std::string(material_id);
  s["render_index"] = 0;
  s["reverse"] = false;
  // The source range starts at 0 and is as long as the target range, which agrees with speed 1.0.
  // A segment with start 5000000 and duration 3000000 plays the first 3 s of its material from
  // second 5 to second 8.
  s["source_timerange"] = timerange(0, duration);
  s["speed"] = 1.0;
  s["target_timerange"] = timerange(start, duration);
  s["track_attribute"] = 0;
  s["track_render_index"] = 0;
  s["visible"] = true;
  return s;
}

DraftJson config_block() {
  return {{"adjust_max_index", 1},
          {"attachment_info", empty_list()},
          {"combination_max_index", 1},
          {"export_range", nullptr},
          {"extract_audio_last_index", 1},
          {"lyrics_recognition_id", ""},
          {"lyrics_sync", true},
          {"lyrics_taskinfo", empty_list()},
          {"maintrack_adsorb", true},
          {"material_save_mode", 0},
          {"multi_language_current", "none"},
          {"multi_language_list", empty_list()},
          {"multi_language_main", "none"},
          {"multi_language_mode", "none"},
          {"original_sound_last_index", 1},
          {"record_audio_last_index", 1},
          {"sticker_max_index", 1},
          {"subtitle_keywords_config", nullptr},
          {"subtitle_recognition_id", ""},
          {"subtitle_sync", true},
          {"subtitle_taskinfo", empty_list()},
          {"system_font_list", empty_list()},
          {"video_mute", false},
          {"zoom_info_params", nullptr}};
}

// Material kinds that are written as empty arrays. videos, audios, texts and speeds are not
// listed, since build_draft_content fills those from DraftLists; a kind that gains content should
// move from here to there.
constexpr const char* kEmptyMaterialLists[] = {
    "ai_translates",      "audio_balances",       "audio_effects",       "audio_fades",
    "audio_track_indexes", "beats",               "canvases",            "chromas",
    "color_curves",       "digital_humans",       "drafts",              "effects",
    "flowers",            "green_screens",        "handwrites",          "hsl",
    "images",             "log_color_wheels",     "loudnesses",          "manual_deformations",
    "masks",              "material_animations",  "material_colors",     "multi_language_refs",
    "placeholders",       "plugin_effects",       "primary_color_wheels", "realtime_denoises",
    "shapes",             "smart_crops",          "smart_relights",      "sound_channel_mappings",
    "stickers",           "tail_leaders",         "text_templates",      "time_marks",
    "transitions",        "video_effects",        "video_trackings",     "vocal_beautifys",
    "vocal_separations",
};

// Moves the items out of the vector instead of copying whole trees. Starting from an array makes
// an empty vector come out as [] and not null.
DraftJson list_of(std::vector<DraftJson> items) {
  DraftJson out = DraftJson::array();
  for (auto& item : items) out.push_back(std::move(item));
  return out;
}

}  // namespace

std::unique_ptr<DraftRandom> system_draft_random() { return std::make_unique<SystemRandom>(); }

std::unique_ptr<DraftRandom> seeded_draft_random(std::uint64_t seed) {
  return std::make_unique<SeededRandom>(seed);
}

// Takes one draw from the generator and writes two digits per byte, high half first: the byte 0xA7
// becomes "a7".
std::string new_material_id(DraftRandom& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : random.random_id_bytes()) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// A still has no length of its own, so the duration is a fixed 10'800'000'000 microseconds, three
// hours; the time on screen is set by the segment's ranges. The id is written under both id and
// material_id. build_video_material starts from this object and replaces duration and type, so a
// key changed here changes for videos too.
DraftJson build_photo_material(std::string_view id, std::string_view path, std::string_view name,
                               std::uint32_t width, std::uint32_t height) {
  return {{"audio_fade", nullptr},
          {"category_id", ""},
          {"category_name", "local"},
          {"check_flag", 63487},
          {"crop", full_frame_crop()},
          {"crop_ratio", "free"},
          {"crop_scale", 1.0},
          {"duration", std::int64_t{10'800'000'000}},
          {"height", height},
          {"id", std::string(id)},
          {"local_material_id", ""},
          {"material_id", std::string(id)},
          {"material_name", std::string(name)},
          {"media_path", ""},
          {"path", std::string(path)},
          {"type", "photo"},
          {"width", width}};
}

// Unlike the photo material, the duration is the caller's, in microseconds. The one id is repeated
// in local_material_id and music_id.
DraftJson build_audio_material(std::string_view id, std::string_view path, std::string_view name,
                               std::int64_t duration) {
  return {{"app_id", 0},
          {"category_id", ""},
          {"category_name", "local"},
          {"check_flag", 3},
          {"copyright_limit_type", "none"},
          {"duration", duration},
          {"effect_id", ""},
          {"formula_id", ""},
          {"id", std::string(id)},
          {"local_material_id", std::string(id)},
          {"music_id", std::string(id)},
          {"name", std::string(name)},
          {"path", std::string(path)},
          {"source_platform", 0},
          {"type", "extract_music"},
          {"wave_points", empty_list()}};
}

// The speed of 1.0 must stay equal to the speed that segment_base writes into the segment that
// refers to this material.
DraftJson build_speed_material(std::string_view id) {
  return {{"curve_speed", nullptr}, {"id", std::string(id)}, {"mode", 0}, {"speed", 1.0}, {"type", "speed"}};
}

// Adds the picture keys to the shared ones: opaque, not flipped or rotated, at scale 1 and with no
// offset.
DraftJson build_visual_segment(std::string_view id, std::string_view material_id, std::int64_t start,
                               std::int64_t duration, std::string_view speed_id) {
  DraftJson s = segment_base(id, material_id, start, duration, speed_id);
  s["clip"] = {{"alpha", 1.0},
               {"flip", {{"horizontal", false}, {"vertical", false}}},
               {"rotation", 0.0},
               {"scale", {{"x", 1.0}, {"y", 1.0}}},
               {"transform", {{"x", 0.0}, {"y", 0.0}}}};
  s["hdr_settings"] = {{"intensity", 1.0}, {"mode", 1}, {"nits", 1000}};
  s["last_nonzero_volume"] = 1.0;
  s["uniform_scale"] = {{"on", true}, {"value", 1.0}};
  s["volume"] = 1.0;
  return s;
}

// Sound has no place on the canvas, so clip and hdr_settings are present but null. The one volume
// goes into both volume keys, where a picture segment has a fixed 1.0.
DraftJson build_audio_segment(std::string_view id, std::string_view material_id, std::int64_t start,
                              std::int64_t duration, std::string_view speed_id, double volume) {
  DraftJson s = segment_base(id, material_id, start, duration, speed_id);
  s["clip"] = nullptr;
  s["hdr_settings"] = nullptr;
  s["last_nonzero_volume"] = volume;
  s["volume"] = volume;
  return s;
}

// Each call draws one id, so the order in which tracks are built decides their ids under a seeded
// generator. The segments are taken by value and moved into the tree.
DraftJson build_track(DraftRandom& random, std::string_view type, std::string_view name,
                      std::vector<DraftJson> segments) {
  return {{"attribute", 0},
          {"flag", 0},
          {"id", new_material_id(random)},
          {"is_default_name", false},
          {"name", std::string(name)},
          {"segments", list_of(std::move(segments))},
          {"type", std::string(type)}};
}

DraftJson build_platform_info() {
  return {{"app_id", 3704}, {"app_source", "lv"}, {"app_version", "5.9.0"}, {"os", "windows"}};
}

DraftJson build_draft_content(DraftRandom& random, std::string_view draft_id, std::int64_t duration,
                              DraftLists lists) {
  // The tracks are built in the order picture, dubbing, music, subtitles, which is both their
  // order in the file and the order of the id draws. A track that is left out draws no id: without
  // dubbing, the music track gets the second id drawn here.
  DraftJson tracks = DraftJson::array();
  tracks.push_back(build_track(random, "video", "画面轨", std::move(lists.picture_segments)));
  if (!lists.dubbing_segments.empty())
    tracks.push_back(build_track(random, "audio", "配音轨", std::move(lists.dubbing_segments)));
  if (!lists.music_segments.empty())
    tracks.push_back(build_track(random, "audio", "配乐轨", std::move(lists.music_segments)));
  if (!lists.subtitle_segments.empty())
    tracks.push_back(build_track(random, "text", "字幕轨", std::move(lists.subtitle_segments)));

  DraftJson materials = DraftJson::object();
  // One fresh empty array per kind; the four kinds with content follow as separate keys.
  for (const char* key : kEmptyMaterialLists) materials[key] = empty_list();
  materials["videos"] = list_of(std::move(lists.videos));
  materials["audios"] = list_of(std::move(lists.audios));
  materials["texts"] = list_of(std::move(lists.texts));
  materials["speeds"] = list_of(std::move(lists.speeds));

  DraftJson keyframes = DraftJson::object();
  // These keyframe lists belong to the document. Segments carry their own common_keyframes and
  // keyframe_refs, which are empty as well.
  for (const char* key : {"adjusts", "audios", "effects", "filters", "handwrites", "stickers", "texts", "videos"})
    keyframes[key] = empty_list();

  DraftJson doc = DraftJson::object();
  // A portrait canvas, 1080 wide and 1920 high, whatever the size of the pictures.
  doc["canvas_config"] = {{"height", 1920}, {"ratio", "original"}, {"width", 1080}};
  doc["color_space"] = 0;
  doc["config"] = config_block();
  doc["cover"] = nullptr;
  doc["create_time"] = 0;
  // The timeline's full length in microseconds. The export passes the same value to the meta file
  // and to the index entry as tm_duration.
  doc["duration"] = duration;
  doc["extra_info"] = nullptr;
  doc["fps"] = 30;
  doc["free_render_index_mode_on"] = false;
  doc["group_container"] = nullptr;
  // Must be the draft_id that the meta file and the index entry carry; export_jianying_draft makes
  // it once and passes it to each of them.
  doc["id"] = std::string(draft_id);
  doc["keyframe_graph_list"] = empty_list();
  doc["keyframes"] = std::move(keyframes);
  doc["last_modified_platform"] = build_platform_info();
  doc["materials"] = std::move(materials);
  doc["mutable_config"] = nullptr;
  doc["name"] = "";
  doc["new_version"] = "110.0.0";
  doc["platform"] = build_platform_info();
  doc["relationships"] = empty_list();
  doc["render_index_track_mode_on"] = false;
  doc["retouch_cover"] = nullptr;
  doc["source"] = "default";
  doc["static_cover_image_path"] = "";
  doc["time_marks"] = nullptr;
  doc["tracks"] = std::move(tracks);
  doc["update_time"] = 0;
  doc["version"] = 360000;
  return doc;
}

// The default error handler of dump throws on ill-formed UTF-8, hence the explicit replace. The
// meta file and the editor's index are written through here too, so a change of layout affects
// those files as well.
std::string draft_json_text(const DraftJson& value) {
  return value.dump(2, ' ', false, DraftJson::error_handler_t::replace);
}

}  // namespace scrivane::exports
