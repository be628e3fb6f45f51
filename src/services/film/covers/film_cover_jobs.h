// The cover dialog of the film page: what it can offer, a cover rendered
// from a shot or a picture of the user's (only the newest cover of a work
// remains, in "storyboard_films/{id}/cover"), and saving that cover elsewhere.
// Covers never touch the database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/film/records.h"
#include "shared/error.h"
#include "shared/events.h"
#include "services/service_context.h"
#include "shared/record.h"

namespace scrivane::film {

struct CoverShotOption {
  SCRIVANE_ANSWER_RECORD(CoverShotOption);
  std::int64_t shot_id = 0;
  std::uint64_t index = 0;  // 1-based among every listed shot
  std::string label;
  bool has_video = false, has_image = false;
  std::optional<double> video_secs;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("shot_id", shot_id); v.field("index", index); v.field("label", label); v.field("has_video", has_video);
    v.field("has_image", has_image); v.field("video_secs", video_secs);
  }
};

struct CoverOptions {
  std::string default_title;
  std::vector<std::string> title_candidates;
  std::string fit_mode;  // "crop" or "blur"
  std::vector<CoverShotOption> shots;
  nlohmann::ordered_json to_json() const;
};

struct CoverResult {
  SCRIVANE_ANSWER_RECORD(CoverResult);
  std::string rel_path, data_url;
  std::vector<std::string> title_lines;
  std::optional<std::string> notice;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("rel_path", rel_path); v.field("data_url", data_url); v.field("title_lines", title_lines);
    v.field("notice", notice);
  }
};

// Never downloads ffmpeg.
Result<CoverOptions> get_film_cover_options(const ServiceContext& ctx, std::int64_t project_id,
                                            std::int64_t chapter_id);
// `stamp` is "%Y%m%d%H%M%S_%3f" at the request.
Result<CoverResult> generate_film_cover(const ServiceContext& ctx, const CoverRequest& request,
                                        const std::string& stamp);
// Copies a cover of the work's cover folder to `dest` (overwriting).
Result<void> export_film_cover(const std::filesystem::path& data_dir, std::int64_t project_id,
                               std::string_view rel_path, std::string_view dest);

// The shot's current image when it resolves and exists.
std::optional<std::filesystem::path> cover_shot_image(const std::filesystem::path& data_dir,
                                                      const std::optional<std::string>& image_path);

}  // namespace scrivane::film
