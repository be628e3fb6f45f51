// One click fills a chapter of a footage work from the material library:
// every shot that shows no footage yet gets the best-matching material by
// rule (the image prompt cut into CJK character pairs and Latin words, then
// the visual kind, the shot type, nearby repeats and the opening preference),
// and what found nothing or only a weak match is reported for reshooting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "shared/error.h"
#include "shared/record.h"
#include "services/service_context.h"

namespace scrivane::material {

inline constexpr std::string_view kLogTarget = "scrivane_lib::services::material";

struct ReshootEntry {
  SCRIVANE_RECORD(ReshootEntry);
  std::int64_t shot_id = 0;
  std::string reason;  // "unmatched" or "low_confidence"
  Count hits = 0, tokens = 0;
  bool relaxed = false;
  std::vector<std::string> unusable;
  template <class V> void visit(V& v) {
    v.req("shot_id", shot_id); v.req("reason", reason); v.def("hits", hits); v.def("tokens", tokens);
    v.def("relaxed", relaxed); v.def("unusable", unusable);
  }
  // unusable only when not empty.
  nlohmann::ordered_json to_json() const;
  bool operator==(const ReshootEntry&) const = default;
};

struct MaterialFillResult {
  SCRIVANE_ANSWER_RECORD(MaterialFillResult);
  std::uint64_t total = 0, filled = 0, already = 0;
  std::vector<std::int64_t> low_confidence, unmatched;
  std::uint64_t filled_images = 0;
  std::vector<std::int64_t> repeated;
  std::vector<ReshootEntry> reshoot;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("total", total); v.field("filled", filled); v.field("already", already);
    v.field("low_confidence", low_confidence); v.field("unmatched", unmatched); v.field("filled_images", filled_images);
    v.field("repeated", repeated); v.field("reshoot", reshoot);
  }
};

// Stops at the first failed read or write; shots filled before stay filled.
Result<MaterialFillResult> fill_chapter_from_materials(const ServiceContext& ctx, std::int64_t chapter_id);

// (label, query): a set visual kind with the whole prompt; else a prompt
// that starts with "【…】" gives its inside and the rest; both trimmed.
std::pair<std::string, std::string> split_bracket_label(std::string_view visual_kind, std::string_view image_prompt);
// Search tokens, sorted by bytes without repeats: every pair of neighbouring
// characters of a CJK run (a lone one alone), Latin words of 2 characters
// or more in lower case.
std::vector<std::string> prompt_tokens(std::string_view query);
// How one material answers a shot: hits = tokens its lower-cased search text
// holds; a candidate at all when it hits or holds the shot type; score =
// hits, + 2 for the shot type, + 100 for the shot's label as its visual kind.
struct CandidateMatch {
  bool candidate = false;
  std::uint32_t hits = 0;
  float score = 0;
  bool kind_mismatch = false;  // both kinds set and different
};
CandidateMatch match_material(const std::vector<std::string>& tokens, std::string_view label,
                             std::string_view shot_type, std::string_view search_text,
                             std::string_view material_kind);
// Trimmed, every "\" as "/".
std::string to_forward_slashes(std::string_view path);
// The visual kind a material's title, keywords and tags suggest, or "".
std::string infer_visual_kind(std::string_view text);

}  // namespace scrivane::material
