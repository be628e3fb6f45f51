// What a variant film was made from: a digest over everything that decides
// its content (framing, subtitles, transition, music, and per shot its
// picture, dubbing, subtitle text and shot type) plus a short hash per
// component, so that a later look can say whether the film is current and
// what changed. Media files enter by content; large files are sampled and
// digests are cached by path, size and modification time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/film/transitions.h"

namespace scrivane::film {

inline constexpr std::uint64_t kWholeDigestLimit = 8ull << 20;  // larger files are sampled
inline constexpr std::uint64_t kDigestSampleBytes = 1ull << 20;
inline constexpr std::size_t kDigestCacheLimit = 4096;

// 64 lowercase hex characters; nothing for a folder or an unreadable file.
std::optional<std::string> file_content_digest(const std::filesystem::path& path, bool whole_content);

// The digests already taken, by path, modification time, size and whether the
// whole content was read: a status look at many variants reads each clip once.
// The app keeps one (in its variant queue); at the limit it starts afresh.
class DigestCache {
 public:
  std::optional<std::string> digest(const std::filesystem::path& path, bool whole_content) const;

 private:
  using Key = std::tuple<std::string, std::int64_t, std::uint64_t, bool>;
  mutable std::mutex mu_;
  mutable std::map<Key, std::string> entries_;
};

// Compact JSON with members in byte order, strings as plain UTF-8.
std::string fingerprint_json_text(const nlohmann::json& value);
// The first 6 bytes of the SHA-256 of the value's JSON text, in hex.
std::string component_hash(const nlohmann::json& value);

struct FingerprintShot {
  std::int64_t id = 0;
  std::string shot_type, dialogue, narration;
  bool still = false;                                  // the picture is an image
  std::optional<std::filesystem::path> picture;        // the film source
  std::optional<std::filesystem::path> dubbing;        // the finished dubbing
};

struct FingerprintInputs {
  bool crop = false;
  std::optional<std::string> subtitle_style;  // set when subtitles are burned
  std::string transition_name{kDefaultTransition};
  double transition_secs = kDefaultTransitionSecs;
  std::optional<std::filesystem::path> bgm_file;  // set when there is music
  double bgm_volume = 0;
  std::vector<FingerprintShot> shots;  // film order
};

struct Fingerprint {
  std::string all;      // SHA-256 of the document's text
  nlohmann::json parts; // the component hashes
  // {"all":…,"parts":…,"v":2}, the text stored with the film task.
  std::string stored_text() const;
};

Fingerprint compute_fingerprint(const FingerprintInputs& inputs, const DigestCache& digests);

// Comparison aids for the staleness check.
// The `shots` member of stored parts; empty when missing or not an array.
std::vector<nlohmann::json> stored_shot_parts(const nlohmann::json& parts);
// "画幅放法（全局设置）" … for "fit", "subtitle", "transition", "bgm".
std::string_view component_label(std::string_view key);
// The labels of the per-shot components that differ, in the order visual,
// audio, text, type; a text difference that a subtitle switch explains is
// left out.
std::vector<std::string> shot_change_labels(const nlohmann::json& old_shot, const nlohmann::json& new_shot,
                                            bool subtitle_changed);

}  // namespace scrivane::film
