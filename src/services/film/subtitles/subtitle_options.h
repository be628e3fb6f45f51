// What the film page shows about subtitles: whether films of the work's
// content type burn them (remembered per content type), the chosen style
// (for all works), and, when burning is on, whether the font is in place
// and whether the ffmpeg in use can burn subtitles at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "shared/error.h"
#include "services/service_context.h"

namespace scrivane::film {

inline constexpr std::string_view kSubtitleStyleKey = "film_subtitle_style";

// "film_subtitle_burn_" plus the content type reduced to [a-z0-9_]
// ("unknown" when nothing is left).
std::string subtitle_burn_key(std::string_view content_type);

struct BurnSetting {
  bool burn = false;
  bool is_default = true;
};
// The stored on/off (on, 1, true / off, 0, false), else the content type's
// default: only product works burn subtitles.
BurnSetting subtitle_burn_setting(db::SharedDb& db, std::string_view content_type);
// The stored style id when it is one of the four, else "classic".
std::string subtitle_style_from_setting(db::SharedDb& db);

struct FilmSubtitleOptions {
  std::string content_type;
  std::string burn_key;
  bool burn = false;
  bool burn_is_default = true;
  std::string style_key{kSubtitleStyleKey};
  std::string style;
  bool font_ready = false;
  bool font_rewritten = false;
  std::optional<std::string> font_error;
  std::string filter_status = "unknown";  // "available", "unavailable", "unknown"

  nlohmann::ordered_json to_json() const;
};

// NotFound "作品 '{id}' 不存在" for a missing work; never downloads ffmpeg.
Result<FilmSubtitleOptions> film_subtitle_options(const ServiceContext& ctx, std::int64_t project_id);

}  // namespace scrivane::film
