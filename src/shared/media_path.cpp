/*
 * Turns a relative media path, as text, into a filesystem path below the data folder, or refuses
 * it. The text is first checked by itself, then joined to the data folder, then its real location
 * is worked out through links and compared with the canonical data folder. The stricter resolvers
 * also ask that both the spelling and the real location start in a media folder. Nothing here
 * creates or changes files, and no state is kept between calls, so an answer holds only for the
 * links as they stood at that moment.
 */
#include "shared/media_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "shared/io_error.h"
#include "shared/log.h"
#include "shared/text.h"
#include "shared/lifetime.h"

namespace fs = std::filesystem;

namespace scrivane {
namespace {

constexpr std::string_view OUTSIDE_DATA_DIR = "媒体路径非法（指向应用数据目录之外）";
constexpr std::string_view NOT_MEDIA_FOLDER =
    "媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）";
// More links than this while locating a path is taken as a loop.
constexpr int MAX_LINK_HOPS = 40;

// Splits at "/" and "\" and calls f(component) for each non-empty one, until
// f returns false.
template <class F>
void for_each_component(std::string_view s, F&& f) {
  std::size_t start = 0;
  // With `end` at the size, `start` becomes size + 1 and ends the loop; "a//b/" gives "a" and "b".
  while (start <= s.size()) {
    std::size_t end = s.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view comp = s.substr(start, end - start);
    if (!comp.empty() && !f(comp)) return;
    start = end + 1;
  }
}

// The media folder named by the first real component, "dev-" removed.
std::string_view first_folder(std::string_view rel SCRIVANE_LIFETIMEBOUND) {
  // "./dev-project_bgm/x.mp3" gives "project_bgm"; a path without a real component gives an empty
  // view. The result points into `rel`, so it must not outlive that text.
  std::string_view first;
  for_each_component(text::trim_whitespace(rel), [&](std::string_view comp) {
    if (comp == ".") return true;
    first = comp;
    return false;
  });
  if (first.starts_with("dev-")) first.remove_prefix(4);
  return first;
}

// Looks at the entry itself, not at what a link leads to, so a dangling link counts as present.
// Every failure of the call reads as absent.
bool lstat_ok(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Where `path` really lies: the canonical form of its nearest ancestor whose
// own entry exists, with the components below it appended. A dangling link is
// followed by hand, so that a file created through it is located too.
// nullopt when nothing of the path exists.
Result<std::optional<fs::path>> real_location(fs::path path) {
  // Each round either settles the location or replaces one dangling link by its target. If
  // imported_media/a.png links to a missing /tmp/x.png, the second round climbs to /tmp and yields
  // /tmp/x.png, which the caller can then see is outside.
  for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
    fs::path existing = path;
    // Climbs to the nearest entry present; a path with nothing left to strip ends the search.
    while (!lstat_ok(existing)) {
      if (!existing.has_relative_path()) return std::optional<fs::path>{};
      existing = existing.parent_path();
    }
    const fs::path rest = path.lexically_relative(existing);
    std::error_code ec;
    fs::path canon = fs::canonical(existing, ec);
    if (!ec) {
      // `rest` is "." when the whole path exists; appending it would leave a trailing separator
      // after normalising.
      fs::path located = rest.empty() || rest == "." ? canon : canon / rest;
      return std::optional<fs::path>(located.lexically_normal());
    }
    std::error_code link_ec;
    fs::path target = fs::read_symlink(existing, link_ec);
    // Not a link (or unreadable): the canonicalisation error stands.
    if (link_ec) return fail(io_error(ec));
    // A relative target counts from the folder that holds the link, not from the working
    // directory.
    fs::path base = target.is_absolute() ? target : existing.parent_path() / target;
    path = rest.empty() || rest == "." ? base : base / rest;
  }
  return fail(io_error(std::make_error_code(std::errc::too_many_symbolic_link_levels)));
}

// Compares whole components, so /data2 is not inside /data, while the root itself is. Both paths
// must already be normalised, since ".." is not resolved here.
bool is_inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// `joined` keeps the path as spelled, links included; the real location serves only for the
// checks.
struct Located {
  fs::path joined;
  // The real location relative to the canonical data folder; nullopt when
  // nothing of the path exists and it could not be followed.
  std::optional<std::string> real_rel;
};

Result<Located> join_and_locate(const fs::path& data_dir, std::string_view rel) {
  auto comps = TRY(check_media_rel_path(rel));
  fs::path joined = data_dir;
  for (const auto& c : comps) joined /= c;

  std::error_code ec;
  fs::path root = fs::canonical(data_dir, ec);
  if (ec) {
    // Without the data folder nothing below it exists to follow.
    if (lstat_ok(joined)) return fail(io_error(ec));
    return Located{std::move(joined), std::nullopt};
  }
  auto located = TRY(real_location(joined));
  if (!located) return Located{std::move(joined), std::nullopt};
  if (!is_inside(*located, root)) return fail(AppError::invalid_input(std::string(OUTSIDE_DATA_DIR)));
  return Located{std::move(joined), located->lexically_relative(root).generic_string()};
}

}  // namespace

// Looks at the text alone, without touching the disk. " ./a//b " gives "a" and "b".
Result<std::vector<std::string>> check_media_rel_path(std::string_view rel) {
  std::string_view s = text::trim_whitespace(rel);
  if (s.empty()) return fail(AppError::invalid_input("媒体路径为空"));
  // System calls stop at the first NUL, so they would see a shorter path than the one checked.
  if (s.find('\0') != std::string_view::npos) return fail(AppError::invalid_input("媒体路径非法（含空字符）"));
  // Must come before the split, which would silently drop a leading separator.
  if (s.front() == '/' || s.front() == '\\')
    return fail(AppError::invalid_input("媒体路径非法（不允许绝对路径）"));
  std::vector<std::string> comps;
  // The callback can only stop the walk, so the reason is carried out through this variable.
  std::optional<AppError> error;
  for_each_component(s, [&](std::string_view comp) {
    if (comp == ".") return true;
    if (comp == "..") {
      error = AppError::invalid_input("媒体路径非法（不允许 .. 上跳）");
      return false;
    }
    if (comp.find(':') != std::string_view::npos) {
      error = AppError::invalid_input("媒体路径非法（不允许盘符或冒号）");
      return false;
    }
    comps.emplace_back(comp);
    return true;
  });
  if (error) return fail(std::move(*error));
  // Reached by "./.", which would otherwise name the data folder itself.
  if (comps.empty()) return fail(AppError::invalid_input("媒体路径为空"));
  return comps;
}

// Keeps the path inside the data folder but does not ask for a media folder; resolve_media_path
// does.
Result<fs::path> join_media_path(const fs::path& data_dir, std::string_view rel) {
  return TRY(join_and_locate(data_dir, rel)).joined;
}

bool is_media_folder_path(std::string_view rel) {
  std::string_view folder = first_folder(rel);
  return std::find(MEDIA_FOLDERS.begin(), MEDIA_FOLDERS.end(), folder) != MEDIA_FOLDERS.end();
}

Result<fs::path> resolve_media_path(const fs::path& data_dir, std::string_view rel) {
  if (!is_media_folder_path(rel)) return fail(AppError::invalid_input(std::string(NOT_MEDIA_FOLDER)));
  auto located = TRY(join_and_locate(data_dir, rel));
  // A link inside a media folder that leads elsewhere in the data folder
  // (app.db, master.key) is refused as well.
  if (located.real_rel && !is_media_folder_path(*located.real_rel))
    return fail(AppError::invalid_input(std::string(NOT_MEDIA_FOLDER)));
  return std::move(located.joined);
}

// A refusal becomes a warning and nullopt. A file that is merely missing still gets its path,
// because existence is not checked.
std::optional<fs::path> resolve_stored_media_path(const fs::path& data_dir, std::string_view stored,
                                                  std::string_view label) {
  auto path = resolve_media_path(data_dir, stored);
  if (path) return std::move(*path);
  log::warn(MEDIA_LOG_TARGET, "[媒体路径] {}的库内路径 {} 不在媒体产物目录内，已按缺失处理: {}", label, stored,
            path.error().display());
  return std::nullopt;
}

Result<fs::path> resolve_project_bgm_path(const fs::path& data_dir, std::string_view path) {
  std::string_view folder = first_folder(path);
  if (folder != "project_bgm" && folder != "imported_media")
    return fail(AppError::invalid_input(fmt::format("背景音乐「{}」不在作品背景音乐目录里，请重新选择", path)));

  std::string_view name;
  for_each_component(text::trim_whitespace(path), [&](std::string_view comp) {
    if (comp != ".") name = comp;
    return true;
  });
  // "Song.MP3" gives "mp3"; ".mp3" has no extension and is refused. Only ASCII letters are
  // lowered, whatever the locale.
  std::string ext;
  if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
    for (char c : name.substr(dot + 1)) ext.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  constexpr std::array<std::string_view, 6> audio = {"mp3", "wav", "m4a", "aac", "flac", "ogg"};
  if (std::find(audio.begin(), audio.end(), ext) == audio.end())
    return fail(AppError::invalid_input(
        fmt::format("背景音乐「{}」不是支持的音频格式（mp3/wav/m4a/aac/flac/ogg）", path)));

  auto resolved = resolve_media_path(data_dir, path);
  if (!resolved)
    return fail(AppError::invalid_input(fmt::format("背景音乐「{}」不在媒体目录内，请重新选择", path)));
  std::error_code ec;
  // Follows links; a folder, or a status that cannot be read, is reported as not found too.
  if (!fs::is_regular_file(*resolved, ec))
    return fail(AppError::not_found(fmt::format("背景音乐文件「{}」不存在（可能已被删除），请重新选择", path)));
  return std::move(*resolved);
}

std::string project_cover_rel_dir(std::int64_t project_id) {
  return fmt::format("{}/{}/cover", "storyboard_films", project_id);
}

bool is_cover_file_name(std::string_view name) {
  constexpr std::string_view prefix = "cover_", suffix = ".png";
  // Needs at least one character between prefix and suffix, which also keeps the length below from
  // wrapping: "cover_.png" is refused, "cover_12_3.png" leaves "12_3".
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return false;
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::all_of(middle.begin(), middle.end(), [](char c) { return (c >= '0' && c <= '9') || c == '_'; });
}

// Judges by leading bytes, not by extension, and decodes nothing.
bool looks_like_image_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Twelve bytes reach the end of the longest check, "WEBP" at offset 8. A shorter file sets eof
  // and fail but not bad, so the bytes it has are still compared.
  unsigned char b[12] = {};
  in.read(reinterpret_cast<char*>(b), sizeof b);
  const auto n = static_cast<std::size_t>(in.gcount());
  if (in.bad()) return false;
  auto starts = [&](std::initializer_list<unsigned char> sig, std::size_t at = 0) {
    if (n < at + sig.size()) return false;
    return std::equal(sig.begin(), sig.end(), b + at);
  };
  return starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) || starts({0xFF, 0xD8, 0xFF}) ||
         starts({'B', 'M'}) || (n == 12 && starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8));
}

}  // namespace scrivane
