/*
 * Collects one work's records into a ProjectPackage and writes them as a zip, manifest first and
 * then the media files those records name. write_project_package only opens the pending file and
 * passes it on to write_project_package_into, where the work is done. There gather loads the
 * records, media_list turns them into stored paths, and write_archive resolves each path under the
 * data directory and copies the file in. gather_shots groups by p.chapters, so the chapters must
 * be loaded before it runs. The two bgm readers at the end decide which music a variant needs, and
 * the import's remapping uses the same two, so both sides agree.
 */
#include "services/exports/package/package_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/exports/package/package_manifest.h"
#include "services/shot_media/media_tasks.h"
#include "services/shots/shot_rows.h"
#include "services/zip/zip_container.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/text.h"

namespace scrivane::exports {
namespace {

namespace fs = std::filesystem;
using zip::kZipDeflate;
using zip::ZipWriter;

// Rows of `sql` (one parameter, the work) kept in `groups` under the key
// `key_of` gives them, in the order the query gives them; rows of keys not
// asked for are dropped.
template <class Row, class Reader, class Key>
Result<void> group_rows(db::SharedDb& db, const std::string& sql, Reader&& read, std::int64_t project_id,
                        std::unordered_map<std::int64_t, std::vector<Row>>& groups, Key&& key_of) {
  auto conn = TRY(db.lock());
  return conn->query_each<Row>(
      sql, read,
      [&](Row row) {
        // find, not operator[]: a key that was not seeded must not create a group. Callers
        // therefore put an empty vector under each key they want before they call.
        if (auto it = groups.find(key_of(row)); it != groups.end()) it->second.push_back(std::move(row));
      },
      project_id);
}

// The work's shots, their pictures and their tasks: one query each for the
// whole work, laid out chapter by chapter as the chapters' own readers
// order them (shots by position, candidates oldest first, tasks newest
// first), so that a long work costs four queries, not four per chapter.
Result<void> gather_shots(db::SharedDb& db, std::int64_t project_id, ProjectPackage& p,
                          const std::unordered_set<std::int64_t>& variant_ids) {
  // ?1 is a numbered parameter, so a statement that nests this subquery, even through
  // shots_of_work, still binds just the one project_id that group_rows passes.
  static const std::string chapters_of_work = "(SELECT id FROM chapter WHERE project_id = ?1)";
  static const std::string shots_of_work =
      "(SELECT id FROM storyboard_shot WHERE chapter_id IN " + chapters_of_work + " AND deleted_at IS NULL)";
  static const std::string shots_sql = shots::shot_select() + " WHERE chapter_id IN " + chapters_of_work +
                                       " AND deleted_at IS NULL ORDER BY order_index ASC, id ASC";
  static const std::string images_sql = shots::shot_image_select() + " WHERE shot_id IN " + shots_of_work +
                                        " AND deleted_at IS NULL ORDER BY id ASC";
  static const std::string media_sql =
      shot_media::media_task_select() + " WHERE shot_id IN " + shots_of_work + " ORDER BY id DESC";
  // Film tasks hang on a chapter directly, so unlike the media tasks they need no detour through
  // the shots.
  static const std::string film_sql = fmt::format("SELECT {} FROM film_task WHERE chapter_id IN {} ORDER BY id DESC",
                                                  film::kFilmTaskColumns, chapters_of_work);
  std::unordered_map<std::int64_t, std::vector<shots::StoryboardShot>> shots_of;
  std::unordered_map<std::int64_t, std::vector<shot_media::MediaTask>> media_of;
  std::unordered_map<std::int64_t, std::vector<film::FilmTask>> films_of;
  for (const auto& c : p.chapters) {
    // operator[] is used for its side effect: it creates the empty group without which group_rows
    // would drop the chapter's rows.
    shots_of[c.id];
    media_of[c.id];
    films_of[c.id];
  }
  TRY(group_rows(db, shots_sql, shots::read_storyboard_shot_row, project_id, shots_of,
                 [](const shots::StoryboardShot& s) { return s.chapter_id; }));
  // A media task names its shot but not its chapter, so this map leads back from one to the other.
  // It and the keys of images_of come from the loaded shots, which is why the shots query has to
  // run before the next two.
  std::unordered_map<std::int64_t, std::int64_t> chapter_of_shot;
  std::unordered_map<std::int64_t, std::vector<shots::ShotImage>> images_of;
  for (const auto& [chapter, shots] : shots_of)
    for (const auto& s : shots) {
      chapter_of_shot[s.id] = chapter;
      images_of[s.id];
    }
  TRY(group_rows(db, images_sql, shots::read_shot_image_row, project_id, images_of,
                 [](const shots::ShotImage& i) { return i.shot_id; }));
  TRY(group_rows(db, media_sql, shot_media::map_media_task_row, project_id, media_of,
                 [&](const shot_media::MediaTask& t) {
                   const auto it = chapter_of_shot.find(t.shot_id);
                   // A shot that was not loaded gives key 0. The row is then dropped, as long as
                   // no chapter has the id 0.
                   return it == chapter_of_shot.end() ? std::int64_t{0} : it->second;
                 }));
  TRY(group_rows(db, film_sql, film::film_task_from_row, project_id, films_of,
                 [](const film::FilmTask& t) { return t.chapter_id; }));
  // The chapters are walked in p.chapters' order because an unordered_map has none of its own.
  // With chapters 5 and 3 holding shots {11, 12} and {9}, the package lists 11, 12, 9.
  for (const auto& c : p.chapters) {
    for (auto& s : shots_of[c.id]) p.storyboard_shots.push_back(std::move(s));
    // A task without a result path has no file to carry, so its record stays out as well.
    for (auto& t : media_of[c.id])
      if (t.result_path && !text::is_blank(*t.result_path)) p.media_tasks.push_back(std::move(t));
    // A film task that names a variant comes along only if that variant does; one without a
    // variant needs just its result.
    for (auto& t : films_of[c.id])
      if (t.result_path && !text::is_blank(*t.result_path) && (!t.variant_id || variant_ids.contains(*t.variant_id)))
        p.film_tasks.push_back(std::move(t));
  }
  // The shots in shots_of have been moved from by now, so the final list gives the ids, and the
  // pictures follow its order.
  for (const auto& s : p.storyboard_shots)
    for (auto& i : images_of[s.id]) p.shot_images.push_back(std::move(i));
  return {};
}

// Loads the work first, so an unknown id fails with the not-found error before anything else is
// queried. Any query that fails ends the whole gathering; no partly filled package is returned.
Result<ProjectPackage> gather(db::SharedDb& db, std::int64_t project_id) {
  ProjectPackage p;
  auto work = TRY(works::load_project(db, project_id));
  if (!work) return fail(works::work_not_found(project_id));
  p.project = std::move(*work);
  p.chapters = TRY(works::query_chapters(db, project_id));
  p.characters = TRY(works::query_characters(db, project_id));
  p.worldbuilding = TRY(works::query_worldbuilding(db, project_id));
  p.timeline = TRY(works::query_timeline(db, project_id));

  std::unordered_set<std::int64_t> chapter_ids, variant_ids;
  for (const auto& c : p.chapters) chapter_ids.insert(c.id);
  for (auto& v : TRY(film::query_project_film_variants(db, project_id))) {
    // A variant of a chapter that is not packaged is skipped, and because its id stays out of
    // variant_ids, gather_shots skips its film tasks too.
    if (!chapter_ids.contains(v.chapter_id)) continue;
    variant_ids.insert(v.id);
    p.film_variants.push_back(std::move(v));
  }
  TRY(gather_shots(db, project_id, p, variant_ids));
  // A product id whose product does not load is no error: the package then has neither product nor
  // points.
  if (p.project.product_id) {
    if (auto product = TRY(product::load_product(db, *p.project.product_id))) {
      // The points are read while `product` still holds its value; the next line moves it away.
      p.product_points = TRY(product::query_product_points(db, product->id));
      p.products.push_back(std::move(*product));
    }
  }
  p.compliance_ignores = TRY(compliance::query_compliance_ignores(db, project_id));
  return p;
}

// Lists stored paths in the order they will enter the archive. Repeats and blank texts may remain,
// since write_archive skips both.
std::vector<std::string> media_list(const ProjectPackage& p) {
  std::vector<std::string> out;
  auto add = [&](const std::optional<std::string>& path) {
    if (path) out.push_back(*path);
  };
  add(p.project.cover_path);
  for (const auto& c : p.characters) add(c.ref_image_path);
  for (const auto& s : p.storyboard_shots) add(s.image_path);
  for (const auto& i : p.shot_images) out.push_back(i.path);
  for (const auto& t : p.media_tasks) add(t.result_path);
  for (const auto& t : p.film_tasks) add(t.result_path);
  // The work's own music goes in only if at least one variant inherits it. With two variants, one
  // on its own file and one inheriting, both files are listed; with no variants the work's music
  // is left out.
  bool inherits = false;
  for (const auto& v : p.film_variants) {
    // The false turns exceptions off, so a malformed text gives a discarded value and does not
    // abort the export.
    const auto params = nlohmann::json::parse(v.params, nullptr, false);
    // A stored text that is not JSON is a string value: it inherits.
    const auto value = params.is_discarded() ? nlohmann::json(v.params) : params;
    add(bgm_file_path_of_params(value));
    inherits = inherits || variant_inherits_project_bgm(value);
  }
  if (inherits && p.project.bgm_path && !text::is_blank(*p.project.bgm_path))
    out.emplace_back(text::trim_whitespace(*p.project.bgm_path));
  return out;
}

// Streams one file into an uncompressed entry through a fixed 8 KiB buffer, so memory use does not
// grow with the file. Errors in opening or reading the file name its path and carry errno.
Result<void> copy_file_into(ZipWriter& zip, const fs::path& file, std::uint64_t size_hint,
                            std::string_view entry) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(AppError::io(fmt::format("{}: {}", file.string(), std::strerror(errno)), errno));
  // Closes the descriptor on every way out, including the early returns hidden in TRY.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (auto r = zip.begin_stored(entry, size_hint); !r)
    return fail(AppError::custom(fmt::format("写入媒体失败: {}", r.error().text())));
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before it delivered any data, so the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(AppError::io(fmt::format("{}: {}", file.string(), std::strerror(errno)), errno));
    if (n == 0) break;
    TRY(zip.write(std::string_view(buf, static_cast<std::size_t>(n))));
  }
  if (auto r = zip.end_stored(); !r) {
    // An I/O error passes through unchanged so that callers still see its kind; other errors get
    // the message prefix.
    if (r.error().kind() == AppError::Kind::Io) return fail(r.error());
    return fail(AppError::custom(fmt::format("写入媒体失败: {}", r.error().text())));
  }
  return {};
}

// Takes the writer by value and finishes it as the last step, so an early return leaves the
// archive without its finish. A media file that is missing or lies outside the media folders is
// skipped, while an error during copying ends the export.
Result<void> write_archive(ZipWriter zip, const fs::path& data_dir, const ProjectPackage& package,
                           const std::vector<std::string>& media) {
  const auto manifest = TRY(write_manifest(package));
  if (auto r = zip.add(kManifestName, kZipDeflate, manifest); !r) {
    if (r.error().kind() == AppError::Kind::Io) return fail(r.error());
    return fail(AppError::custom(fmt::format("写入 manifest 失败: {}", r.error().text())));
  }
  // Holds entry names, not paths, and a name is added only after its copy succeeded. A spelling
  // that was skipped therefore does not block a later one with the same entry name.
  std::unordered_set<std::string> written;
  for (const auto& path : media) {
    if (text::is_blank(path)) continue;
    // Two texts that differ only in their separators are one entry.
    const std::string entry = media_entry_name(path);
    if (written.contains(entry)) continue;
    auto resolved = resolve_media_path(data_dir, path);
    if (!resolved) {
      log::warn(PACKAGE_LOG_TARGET, "工程包：媒体路径 {} 不在媒体产物目录内，已跳过（{}）", path,
                resolved.error().text());
      continue;
    }
    std::error_code ec;
    const auto status = fs::status(*resolved, ec);
    // A path whose file is gone, or that leads to a directory, is passed over without a log line.
    if (ec || !fs::is_regular_file(status)) continue;
    const auto size = fs::file_size(*resolved, ec);
    // The size is only a hint for the entry: if it can't be read, 0 is passed and the copy still
    // runs to the end of the file.
    TRY(copy_file_into(zip, *resolved, ec ? 0 : size, entry));
    written.insert(entry);
  }
  if (auto r = zip.finish(); !r) return fail(AppError::custom(fmt::format("完成 zip 失败: {}", r.error().text())));
  return {};
}

}  // namespace

// Each step checks the type before it reads, so params of any shape give an answer and not an
// exception. {"bgm": {"mode": " file ", "path": " a/b.mp3 "}} gives "a/b.mp3"; the same with a
// path of spaces gives none.
std::optional<std::string> bgm_file_path_of_params(const nlohmann::json& params) {
  if (!params.is_object()) return std::nullopt;
  const auto bgm = params.find("bgm");
  if (bgm == params.end() || !bgm->is_object()) return std::nullopt;
  const auto mode = bgm->find("mode");
  if (mode == bgm->end() || !mode->is_string()) return std::nullopt;
  if (text::trim_whitespace(mode->get_ref<const std::string&>()) != "file") return std::nullopt;
  const auto path = bgm->find("path");
  if (path == bgm->end() || !path->is_string()) return std::nullopt;
  const auto trimmed = text::trim_whitespace(path->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Not the opposite of having an own file: a mode that is a number, an unknown word, or "file" with
// a blank path gives false here and no path above, so such a variant adds no music to the package.
bool variant_inherits_project_bgm(const nlohmann::json& params) {
  if (!params.is_object()) return true;
  const auto bgm = params.find("bgm");
  if (bgm == params.end() || bgm->is_null()) return true;
  if (!bgm->is_object()) return true;
  const auto mode = bgm->find("mode");
  if (mode == bgm->end() || mode->is_null()) return true;
  if (!mode->is_string()) return false;
  const auto m = text::trim_whitespace(mode->get_ref<const std::string&>());
  return m.empty() || m == "inherit";
}

Result<void> write_project_package_into(const ServiceContext& ctx, std::int64_t project_id, const PendingExport& file,
                                        bool include_media, std::string_view exported_at) {
  // The records are gathered before the zip writer is created, so an unknown work fails with
  // nothing written to the pending file.
  auto package = TRY(gather(ctx.db, project_id));
  package.exported_at = std::string(exported_at);
  package.include_media = include_media;
  const auto media = include_media ? media_list(package) : std::vector<std::string>{};
  return write_archive(TRY(ZipWriter::create_in(file.fd.get(), file.held(), std::time(nullptr))), ctx.data_dir,
                       package, media);
}

Result<void> write_project_package(const ServiceContext& ctx, std::int64_t project_id, const fs::path& dest,
                                   bool include_media, std::string_view exported_at) {
  return write_export_file(dest, [&](const PendingExport& file) {
    return write_project_package_into(ctx, project_id, file, include_media, exported_at);
  });
}

}  // namespace scrivane::exports
