// Which clip or picture a shot gives the film, its dubbing, its length
// without dubbing, and what a media path's folder and name say of where the
// file came from. The film, its covers and variants, the editor draft, the
// export's origin list and the material fill share these rules, so that none
// labels a different clip from the one filmed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "database/db.h"
#include "services/shots/records.h"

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
                                           const shots::StoryboardShot& shot);
// A picture from the material library: in "materials", or a package
// import's copy of one that the shot holds as an imported candidate.
bool is_material_image_file(db::SharedDb& db, std::int64_t shot_id, std::string_view path);
// The picture that stands for a shot without a clip, trimmed: the film takes
// a material-library picture only, the editor draft any picture of the shot
// (its AI image included); none when the image path is blank.
enum class ShotImageRule { MaterialOnly, AnyImage };
std::optional<std::string> shot_still_image(db::SharedDb& db, const shots::StoryboardShot& shot,
                                            ShotImageRule rule);
// png, jpg, jpeg, webp, gif or bmp (any case) after the last "." of the last
// component of the trimmed path.
bool has_image_extension(std::string_view path);
// A shot's length without dubbing: 3.5 s for shot types with "远" or "全"
// (long and full shots), else 2.5 s.
double default_shot_duration_secs(std::string_view shot_type);
// What a media path's first folder ("dev-" dropped) and file name say of where
// the file came from; the film and the publish pack's origin list share it.
enum class MediaFileOrigin { StillClip, ImportedVideo, ImportedAudio, MaterialLibrary, PackageImport, Other };
MediaFileOrigin classify_media_file_origin(std::string_view path);
bool is_material_library_path(std::string_view path);
// The newest done "tts" task's file.
std::optional<std::filesystem::path> shot_dubbing_path(db::SharedDb& db, const std::filesystem::path& data_dir,
                                                       std::int64_t shot_id);
}  // namespace scrivane::shot_media
