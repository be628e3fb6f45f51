// The video editor's timeline document, draft_content.json, and the pieces
// it is made of: photo, audio and speed materials, picture and audio
// segments, tracks, the platform block and the ids. Every object is a JSON
// tree whose keys are written in byte order, as the editor's own files are;
// numbers the format keeps as floating point are doubles, so they are
// written "1.0", never "1".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace scrivane::exports {

using DraftJson = nlohmann::json;  // std::map objects: keys in byte order

// Where the draft's ids come from. Exports use the system's random bytes;
// golden tests a seeded generator, so the same fixture gives the same file.
class DraftRandom {
 public:
  virtual ~DraftRandom() = default;
  virtual std::array<std::uint8_t, 16> random_id_bytes() = 0;
};

std::unique_ptr<DraftRandom> system_draft_random();
// The 64-bit Mersenne Twister, whose sequence the standard fixes.
std::unique_ptr<DraftRandom> seeded_draft_random(std::uint64_t seed);

// 32 lower-case hexadecimal digits; one for every material, segment, track.
std::string new_material_id(DraftRandom& random);

DraftJson build_photo_material(std::string_view id, std::string_view path, std::string_view name,
                               std::uint32_t width, std::uint32_t height);
DraftJson build_audio_material(std::string_view id, std::string_view path, std::string_view name,
                               std::int64_t duration);
DraftJson build_speed_material(std::string_view id);
DraftJson build_visual_segment(std::string_view id, std::string_view material_id, std::int64_t start,
                               std::int64_t duration, std::string_view speed_id);
DraftJson build_audio_segment(std::string_view id, std::string_view material_id, std::int64_t start,
                              std::int64_t duration, std::string_view speed_id, double volume);
DraftJson build_track(DraftRandom& random, std::string_view type, std::string_view name,
                      std::vector<DraftJson> segments);
DraftJson build_platform_info();

// What the timeline collects, in the order it collects it.
struct DraftLists {
  std::vector<DraftJson> videos, audios, texts, speeds;
  std::vector<DraftJson> picture_segments, dubbing_segments, subtitle_segments, music_segments;
};

// The whole document. The picture track is always there; the dubbing,
// music and subtitle tracks only when they have segments.
DraftJson build_draft_content(DraftRandom& random, std::string_view draft_id, std::int64_t duration,
                              DraftLists lists);

// Pretty-printed with two spaces, characters outside ASCII as they are;
// ill-formed UTF-8 from stored texts becomes U+FFFD instead of failing.
std::string draft_json_text(const DraftJson& value);

}  // namespace scrivane::exports
