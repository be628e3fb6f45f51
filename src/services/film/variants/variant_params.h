// The checks of a film variant's name, seed and parameters. The parameters
// arrive as JSON text from the page, from AI assistants and from the stored
// row, and are read strictly: a key given twice is refused rather than the
// last one silently winning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/film/transitions.h"
#include "shared/error.h"

namespace scrivane::film {

inline constexpr std::uint64_t kVariantParamsVersion = 1;
inline constexpr std::size_t kVariantNameMaxChars = 40;
inline constexpr std::int64_t kVariantSeedMax = 9007199254740991;  // 2^53 - 1
inline constexpr std::int64_t kMaxVariantsPerChapter = 50;
inline constexpr double kTransitionSecsMin = 0.1;
inline constexpr double kTransitionSecsMax = 2.0;
// What a variant created without parameters stores.
inline constexpr std::string_view kDefaultVariantParams = R"({"version":1})";

enum class BgmMode { Inherit, None, File };

struct BgmChoice {
  BgmMode mode = BgmMode::Inherit;
  std::string path;  // File only, as given (untrimmed)
  bool operator==(const BgmChoice&) const = default;
};

struct CheckedVariantParams {
  BgmChoice bgm;
  std::optional<double> bgm_volume;
  std::optional<bool> burn;            // absent: the global setting decides
  std::optional<std::string> style;    // classic, yellow, box or emphasis
  std::string transition_name{kDefaultTransition};
  double transition_secs = kDefaultTransitionSecs;
  std::optional<std::int64_t> opening_shot_id;
  std::vector<std::int64_t> shuffle_shot_ids;  // first occurrences, in order
};

// The trimmed name, or InvalidInput.
Result<std::string> validate_variant_name(std::string_view name);
Result<std::int64_t> validate_variant_seed(std::int64_t seed);
// A seed from the system's random source, else from the clock; 53 bits.
std::int64_t draw_variant_seed();

// The parameters checked, or InvalidInput with the first fault found.
Result<CheckedVariantParams> validate_variant_params(std::string_view params_json);
// The parameters as stored: compact, keys in ascending byte order, the
// values as given. Only for text that validate_variant_params accepted.
Result<std::string> stored_variant_params(std::string_view params_json);

// Shortest decimal form of a number in messages ("2.01", "3").
std::string shortest_number(double v);

}  // namespace scrivane::film
