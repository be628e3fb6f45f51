/*
 * Works out whether a work's films burn subtitles, in which style, and whether the machine can do
 * it, and renders the answer as JSON. Stored settings are read first, and a missing or
 * unrecognised value falls back to a default instead of failing. The font and the ffmpeg filter
 * are looked at only when burning is on. Preparing the font can write to the data folder, so
 * asking for the options is not purely a read.
 */
#include "services/film/subtitles/subtitle_options.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "services/film/subtitles/subtitle_font.h"
#include "services/film/subtitles/subtitles.h"
#include "services/media/ffmpeg.h"
#include "services/works/project.h"
#include "shared/text.h"

namespace scrivane::film {
namespace {

// A failed read, an absent row and a null value all come back as nullopt, so callers treat a
// database error like an unset key.
std::optional<std::string> normalised_setting(db::SharedDb& db, std::string_view key) {
  auto value = db::read_app_config_value(db, key);
  if (!value || !*value) return std::nullopt;
  return text::ascii_lower(text::trim_whitespace(**value));
}

}  // namespace

std::string subtitle_burn_key(std::string_view content_type) {
  std::string token;
  // Other bytes are dropped, not replaced: "Talking-Head" and "talkinghead" share the key ending
  // in "talkinghead", and a purely Chinese type ends in "unknown".
  for (char c : text::ascii_lower(text::trim_whitespace(content_type)))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') token += c;
  return "film_subtitle_burn_" + (token.empty() ? std::string("unknown") : token);
}

BurnSetting subtitle_burn_setting(db::SharedDb& db, std::string_view content_type) {
  if (auto v = normalised_setting(db, subtitle_burn_key(content_type))) {
    if (*v == "on" || *v == "1" || *v == "true") return {true, false};
    if (*v == "off" || *v == "0" || *v == "false") return {false, false};
  }
  return {text::ascii_lower(text::trim_whitespace(content_type)) == "product", true};
}

std::string subtitle_style_from_setting(db::SharedDb& db) {
  if (auto v = normalised_setting(db, kSubtitleStyleKey))
    for (const auto& s : subtitle_styles())
      if (s.id == *v) return *v;
  return "classic";
}

nlohmann::ordered_json FilmSubtitleOptions::to_json() const {
  nlohmann::ordered_json j;
  j["content_type"] = content_type;
  j["burn_key"] = burn_key;
  j["burn"] = burn;
  j["burn_is_default"] = burn_is_default;
  j["style_key"] = style_key;
  j["style"] = style;
  auto styles = nlohmann::ordered_json::array();
  for (const auto& s : subtitle_styles()) styles.push_back({{"value", s.id}, {"label", s.label}});
  j["styles"] = std::move(styles);
  j["font_ready"] = font_ready;
  j["font_rewritten"] = font_rewritten;
  j["font_error"] = font_error ? nlohmann::ordered_json(*font_error) : nlohmann::ordered_json(nullptr);
  j["filter_status"] = filter_status;
  return j;
}

Result<FilmSubtitleOptions> film_subtitle_options(const ServiceContext& ctx, std::int64_t project_id) {
  db::SharedDb& db = ctx.db;
  const std::filesystem::path& data_dir = ctx.data_dir;
  auto project = TRY(works::load_project(db, project_id));
  if (!project) return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", project_id)));
  FilmSubtitleOptions o;
  o.content_type = project->content_type;
  o.burn_key = subtitle_burn_key(o.content_type);
  auto burn = subtitle_burn_setting(db, o.content_type);
  o.burn = burn.burn;
  o.burn_is_default = burn.is_default;
  o.style = subtitle_style_from_setting(db);
  // With burning off, font_ready stays false, font_error empty and filter_status "unknown", which
  // here mean not checked.
  if (!o.burn) return o;
  if (auto font = prepare_subtitle_font(data_dir)) {
    o.font_ready = true;
    o.font_rewritten = font->rewritten;
  } else {
    // A font failure is reported inside the options; the call itself still succeeds.
    o.font_error = font.error().text();
  }
  if (auto ffmpeg = media::locate_ffmpeg(data_dir))
    o.filter_status = probe_subtitles_filter(ffmpeg->path) ? "available" : "unavailable";
  return o;
}

}  // namespace scrivane::film
