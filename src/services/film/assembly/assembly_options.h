// The switches in which a chapter film and a variant film differ; the rest
// of the assembly is shared.
#pragma once

#include <optional>
#include <string>

namespace scrivane::film {

struct MusicChoice {
  enum class Kind { Inherit, None, File };
  Kind kind = Kind::Inherit;  // Inherit: the work's own background music
  std::string path;           // File: a media path
};

enum class BurnChoice { Off, On, FromSetting };

struct FilmAssemblyOptions {
  std::optional<double> music_volume;  // none: the work's bgm_volume
  MusicChoice music;
  bool report_transition_notice = false;
  BurnChoice burn_subtitles = BurnChoice::FromSetting;
  // "classic", "yellow", "box" or "emphasis"; none reads film_subtitle_style.
  std::optional<std::string> subtitle_style;
};

// What a chapter film uses: the work's music and volume, the settings'
// subtitles, no transition notice.
inline FilmAssemblyOptions chapter_film_options() { return {}; }

}  // namespace scrivane::film
