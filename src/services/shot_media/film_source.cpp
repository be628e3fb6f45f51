/*
 * Picks the file that stands for a shot in the film and reads a file's origin out of its stored
 * path. The path tests share one route: trim the text, split it into components, then judge the
 * first folder and the last name. shot_film_source asks the task table for a finished clip first
 * and turns to the shot's own image only when there is none. Stored paths become real files
 * through resolve_stored_media_path, and read failures come back as "none" or false, not as
 * errors.
 */
#include "services/shot_media/film_source.h"

#include <algorithm>

#include "services/shot_media/media_tasks.h"
#include "services/shots/shot_rows.h"
#include "shared/media_path.h"
#include "shared/text.h"

namespace scrivane::shot_media {
namespace fs = std::filesystem;
using shots::StoryboardShot;

namespace {

// The parts are views into `path`, so the text must outlive them. Both slash kinds separate, and
// empty and "." parts are dropped: "materials/./a//b.png" gives "materials", "a", "b.png". A ".."
// is kept as an ordinary part.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  // Runs one step past the end so that the last part, which no slash follows, is pushed too.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      auto part = path.substr(from, i - from);
      if (!part.empty() && part != ".") parts.push_back(part);
      from = i + 1;
    }
  }
  return parts;
}

// "dev-materials" and "materials" both give "materials", so callers compare against one name. A
// path without parts gives an empty view, which matches no folder name.
std::string_view first_folder(const std::vector<std::string_view>& parts) {
  if (parts.empty()) return {};
  std::string_view f = parts.front();
  if (f.starts_with("dev-")) f.remove_prefix(4);
  return f;
}

// One or more "NNNNN_" sequence prefixes of a package import, then "mat_".
bool is_imported_material_copy_name(std::string_view name) {
  int prefixes = 0;
  for (;;) {
    std::size_t n = 0;
    while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
    // Five digits are the minimum, more are accepted. "00012_00003_mat_7.png" loses two prefixes
    // and stops at "mat_7.png", while "0012_mat_7.png" loses none and is refused below.
    if (n < 5 || n >= name.size() || name[n] != '_') break;
    name.remove_prefix(n + 1);
    ++prefixes;
  }
  return prefixes > 0 && name.starts_with("mat_") && has_image_extension(name);
}

}  // namespace

bool has_image_extension(std::string_view path) {
  std::string_view s = text::trim_whitespace(path);
  // Cutting to the last component first keeps a dot in a folder name from counting: "a.png/clip"
  // has no extension.
  if (auto slash = s.find_last_of("/\\"); slash != std::string_view::npos) s.remove_prefix(slash + 1);
  const auto dot = s.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = text::ascii_lower(s.substr(dot + 1));
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp" || ext == "gif" || ext == "bmp";
}

// A substring test, so "远景" and "大全景" give 3.5 while "中景" or an empty type gives 2.5.
double default_shot_duration_secs(std::string_view shot_type) {
  return text::contains(shot_type, "远") || text::contains(shot_type, "全") ? 3.5 : 2.5;
}

// The folder decides first, and the name is read only inside the two storyboard folders.
// "storyboard_videos/7_import.mp4" is ImportedVideo, but the same name under "materials" is
// MaterialLibrary. Comparisons are case-sensitive.
MediaFileOrigin classify_media_file_origin(std::string_view path) {
  const auto parts = path_components(text::trim_whitespace(path));
  const std::string_view folder = first_folder(parts);
  const std::string_view name = parts.empty() ? std::string_view{} : parts.back();
  if (folder == "storyboard_videos") {
    if (name.ends_with("_still.mp4")) return MediaFileOrigin::StillClip;
    if (text::contains(name, "_import.")) return MediaFileOrigin::ImportedVideo;
    return MediaFileOrigin::Other;
  }
  if (folder == "storyboard_audios")
    return text::contains(name, "_import.") ? MediaFileOrigin::ImportedAudio : MediaFileOrigin::Other;
  if (folder == "materials") return MediaFileOrigin::MaterialLibrary;
  if (folder == "imported_media") return MediaFileOrigin::PackageImport;
  return MediaFileOrigin::Other;
}

bool is_material_library_path(std::string_view path) {
  return first_folder(path_components(text::trim_whitespace(path))) == "materials";
}

bool is_material_image_file(db::SharedDb& db, std::int64_t shot_id, std::string_view path) {
  const std::string_view trimmed = text::trim_whitespace(path);
  if (is_material_library_path(trimmed)) return true;
  const auto parts = path_components(trimmed);
  const std::string_view folder = first_folder(parts);
  // The folder test must stay on the left: a path without parts has an empty folder, so
  // parts.back() is never reached on an empty list. The database is asked only once the name fits.
  if (folder != "imported_media" || !is_imported_material_copy_name(parts.back())) return false;
  auto images = shots::query_shot_images(db, shot_id);
  if (!images) return false;
  // The name alone is not proof; the shot must hold this exact path as a candidate with source
  // "import".
  return std::any_of(images->begin(), images->end(),
                     [&](const auto& c) { return c.path == trimmed && c.source == "import"; });
}

std::optional<std::string> shot_still_image(db::SharedDb& db, const StoryboardShot& shot, ShotImageRule rule) {
  if (!shot.image_path || text::is_blank(*shot.image_path)) return std::nullopt;
  std::string image(text::trim_whitespace(*shot.image_path));
  if (rule == ShotImageRule::MaterialOnly && !is_material_image_file(db, shot.id, image)) return std::nullopt;
  return image;
}

std::optional<FilmSource> shot_film_source(db::SharedDb& db, const fs::path& data_dir, const StoryboardShot& shot) {
  // A finished clip settles the matter: if its path does not resolve, the answer is none and the
  // shot's image is not tried.
  if (auto clip = latest_done_media_task(db, shot.id, "video")) {
    auto path = resolve_stored_media_path(data_dir, *clip, "视频");
    if (!path) return std::nullopt;
    // Both the name and the look of the file must say picture; otherwise the result is handled as
    // video.
    const bool still = has_image_extension(path->filename().string()) && looks_like_image_file(*path);
    return FilmSource{still ? FilmSource::Kind::Still : FilmSource::Kind::Video, std::move(*path)};
  }
  const auto image = shot_still_image(db, shot, ShotImageRule::MaterialOnly);
  if (!image) return std::nullopt;
  auto path = resolve_stored_media_path(data_dir, *image, "素材图");
  if (!path) return std::nullopt;
  return FilmSource{FilmSource::Kind::Still, std::move(*path)};
}

std::optional<fs::path> shot_dubbing_path(db::SharedDb& db, const fs::path& data_dir, std::int64_t shot_id) {
  auto stored = latest_done_media_task(db, shot_id, "tts");
  if (!stored) return std::nullopt;
  return resolve_stored_media_path(data_dir, *stored, "配音");
}

}  // namespace scrivane::shot_media
