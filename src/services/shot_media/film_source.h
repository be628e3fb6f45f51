// Which clip or picture a shot gives the film, its dubbing, and what a media
// path's folder and name say of where the file came from. The film, its
// covers and variants, the export's origin list and the material fill share
// these rules, so that none labels a different clip from the one filmed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "database/db.h"
#include "services/storyboard/records.h"

namespace scrivane::shot_media {

struct FilmSource {
  enum class Kind { Video, Still };
  Kind kind = Kind::Video;
  std::filesystem::path path;
};
// The shot's newest done "video" task (a picture file counts as a still),
// else a material-library picture as its image; none for anything else,
// an ordinary AI shot image included.
std::optional<FilmSource> shot_film_source(db::SharedDb& db, const std::filesystem::path& data_dir,
                                           const storyboard::StoryboardShot& shot);
// A picture from the material library: in "materials", or a package
// import's copy of one that the shot holds as an imported candidate.
bool is_material_image_file(db::SharedDb& db, std::int64_t shot_id, std::string_view path);
// What a media path's first folder ("dev-" dropped) and file name say of where
// the file came from; the film and the publish pack's origin list share it.
enum class MediaFileOrigin { StillClip, ImportedVideo, ImportedAudio, MaterialLibrary, PackageImport, Other };
MediaFileOrigin classify_media_file_origin(std::string_view path);
bool is_material_library_path(std::string_view path);
// The newest done "tts" task's file.
std::optional<std::filesystem::path> shot_dubbing_path(db::SharedDb& db, const std::filesystem::path& data_dir,
                                                       std::int64_t shot_id);
}  // namespace scrivane::shot_media
