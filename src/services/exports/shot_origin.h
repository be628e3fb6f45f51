// Where each shot's text, picture and dubbing came from, as far as the
// records tell: AI-generated, supplied or edited by the user, absent, or
// undeterminable, each with its reason, plus notes on what changed after the
// film. Platforms ask creators to label AI content; the publish pack shows
// these rows. Nothing looks at pixels or sound: only source marks, provider
// ids, media file names and folders, candidates and the material library.
// Also the media-path rules the film build shares: which clip a shot gives
// the film, and what a media path's folder and name say of its origin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/shot_media/film_source.h"
#include "services/shots/records.h"
#include "shared/error.h"
#include "services/service_context.h"
#include "shared/record.h"

namespace scrivane::exports {

enum class OriginRole { Ai, User, None, Unknown };

// "AI 生成", "用户提供或手动编辑", "无", "无法判定".
std::string_view origin_role_label(OriginRole role);

struct Verdict {
  std::string reason;
  OriginRole role = OriginRole::Unknown;
  bool operator==(const Verdict&) const = default;
};

struct ShotOriginRow {
  std::uint64_t index = 0;  // 1 for the first shot
  std::int64_t shot_no = 0;
  bool in_film = false;
  std::string excerpt;
  Verdict text, visual, voice;
  std::vector<std::string> notes;
};

// A material-library item a shot uses; title as stored.
struct MaterialUse {
  std::string title;
  bool deleted = false;
  bool operator==(const MaterialUse&) const = default;
};

struct RoleCounts {
  SCRIVANE_ANSWER_RECORD(RoleCounts);
  std::uint64_t ai = 0, user = 0, none = 0, unknown = 0;
  bool operator==(const RoleCounts&) const = default;

  template <class V> void visit(V& v) {
    v.field("ai", ai); v.field("user", user); v.field("none", none); v.field("unknown", unknown);
  }
};
void count_role(RoleCounts& counts, OriginRole role);
// Writes `out[key]` as {ai, user, none, unknown}, zero counts included.
void serialize_role_counts(nlohmann::ordered_json& out, std::string_view key, const RoleCounts& counts);

struct AiSummary {
  SCRIVANE_ANSWER_RECORD(AiSummary);
  std::uint64_t film_shots = 0;
  RoleCounts text, visual, voice;
  std::uint64_t any_ai_shots = 0;
  nlohmann::ordered_json to_json() const;  // {film_shots, text, visual, voice, any_ai_shots}
  bool operator==(const AiSummary&) const = default;

  template <class V> void visit(V& v) {
    v.field("film_shots", film_shots); v.field("text", text); v.field("visual", visual); v.field("voice", voice);
    v.field("any_ai_shots", any_ai_shots);
  }
};

struct ShotOrigins {
  std::vector<ShotOriginRow> rows;
  std::vector<MaterialUse> materials;
  AiSummary summary;
};

// The film time is the chosen film's updated_at; stored local times compare
// as texts.
Result<ShotOrigins> classify_chapter_shots(const ServiceContext& ctx,
                                           const std::vector<shots::StoryboardShot>& shots,
                                           std::string_view film_time);

AiSummary summarize_origin_rows(const std::vector<ShotOriginRow>& rows);

// What is known of the provider of a candidate or a media task.
struct ProviderRef {
  std::optional<std::int64_t> id;       // none: no provider recorded
  bool row_gone = false;                // an id whose api_provider row is deleted
  std::string name, model;
};
using ProviderCache = std::map<std::int64_t, std::optional<ProviderRef>>;
Result<ProviderRef> lookup_provider(ProviderCache& cache, db::SharedDb& db, std::optional<std::int64_t> id);
std::string provider_label(const ProviderRef& provider);

struct ImageOrigin {
  std::string source;
  ProviderRef provider;
  bool legacy = false;
};
Verdict image_origin_role(const std::optional<ImageOrigin>& image);

// The film's own path rules, so that the list and the film never disagree.
using shot_media::classify_media_file_origin;
using shot_media::is_material_library_path;
using shot_media::MediaFileOrigin;

// The newest material_library row whose file is this path (separators read
// as "/"), live rows first.
struct MaterialMatch {
  std::int64_t id = 0;
  std::string title;
  bool deleted = false;
  template <class V> void visit(V& v) {
    v.field("id", id); v.field("title", title); v.computed("deleted", deleted, "deleted_at IS NOT NULL");
  }
};
Result<std::optional<MaterialMatch>> find_material_by_path(db::SharedDb& db, std::string_view path);

// Trimmed, line breaks as spaces, at most `limit` characters and "…".
std::string one_line_excerpt(std::string_view text, std::size_t limit);
bool is_later_than(std::string_view a, std::string_view b);

}  // namespace scrivane::exports
