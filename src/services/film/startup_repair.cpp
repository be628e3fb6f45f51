/*
 * Marks film builds still pending or running as failed and deletes what they left under the data
 * folder. Whole-chapter builds go through one function: their ids are collected and failed in one
 * transaction, and that list then drives the removal of films and work folders. Variant builds
 * take two calls, one that changes rows and one that walks the disk and looks up the row behind
 * each name. A film is deleted only when its name pattern, its database row, a time window and its
 * resolved location agree; an entry that fails a test stays where it is.
 */
#include "services/film/startup_repair.h"

#include <cstdlib>

#include <fmt/format.h>
#include <limits>
#include <set>
#include <vector>

#include "database/schema.h"
#include "services/film/film_records.h"
#include "shared/local_time.h"
#include "shared/log.h"
#include "shared/text.h"
#include "shared/lifetime.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

// A folder's entries that are real folders, not links; empty when unreadable.
std::vector<fs::path> list_subfolders(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A read error midway ends the loop through `ec` instead of throwing, and the folders gathered
  // so far are returned.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (!sec && fs::is_directory(st)) out.push_back(it->path());
  }
  return out;
}

// Empty text is refused, so a missing number is not taken for zero.
bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes plain digits only, without sign or blanks. Leading zeros pass, so "007" gives 7.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  if (!all_ascii_digits(s)) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    // Tested before the multiplication, so the value cannot overflow. With v = 922337203685477580
    // a next digit 7 still fits, as (max - 7) / 10 equals v, while 8 is refused, as (max - 8) / 10
    // is one less.
    if (v > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<std::int64_t> parse_numeric_folder_name(const fs::path& p) {
  return parse_i64(p.filename().string());
}

// Lets a path stored with backslashes compare equal, as text, to one with forward slashes.
std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Removes the work folders of variant builds whose variant still exists.
std::size_t remove_variant_work_folders(db::SharedDb& db, const fs::path& data_dir) {
  fs::path root = data_dir / "film_work";
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // "12_v5" splits into chapter 12 and variant 5. "12", "12_v" and "12_v5_x" are passed over, so
    // the folders of whole-chapter builds, named by a bare task id, are not touched here.
    auto cut = name.find("_v");
    if (cut == std::string::npos) continue;
    auto chapter = parse_i64(std::string_view(name).substr(0, cut));
    auto variant = parse_i64(std::string_view(name).substr(cut + 2));
    if (!chapter || !variant) continue;
    auto found = get_film_variant(db, *variant);
    // A failed query, a missing variant and a variant of another chapter all leave the folder
    // alone.
    if (!found || !*found || (*found)->chapter_id != *chapter) continue;
    std::error_code sec;
    if (!fs::is_directory(it->symlink_status(sec)) || sec) continue;
    // The deletion below is recursive, so the resolved path must first prove to lie under the work
    // root.
    if (!is_strictly_inside(root, it->path())) continue;
    std::error_code rec;
    fs::remove_all(it->path(), rec);
    if (!rec) ++removed;
  }
  return removed;
}

// Removes half-made variant films: leftovers of a task that the crash left
// unfinished, named within 600 s of the task's creation.
std::size_t remove_half_made_variant_films(db::SharedDb& db, const fs::path& data_dir) {
  fs::path root = data_dir / "storyboard_films";
  std::size_t removed = 0;
  for (const auto& project_dir : list_subfolders(root)) {
    auto project_id = parse_numeric_folder_name(project_dir);
    if (!project_id) continue;
    for (const auto& chapter_dir : list_subfolders(project_dir)) {
      auto chapter_id = parse_numeric_folder_name(chapter_dir);
      if (!chapter_id) continue;
      fs::path variants = chapter_dir / "variants";
      std::error_code vec;
      if (!fs::is_directory(fs::symlink_status(variants, vec)) || vec) continue;
      auto tasks = list_chapter_film_tasks(db, *chapter_id);
      // Without the task list it is unknown which films are in use, so the chapter is skipped
      // rather than treated as having none.
      if (!tasks) continue;
      // The films that done tasks point at; a file listed here stays, whatever its name or age.
      std::set<std::string> keep;
      for (const auto& t : *tasks)
        if (t.status == "done" && t.result_path) keep.insert(slashes(*t.result_path));
      for (const auto& variant_dir : list_subfolders(variants)) {
        auto variant_id = parse_numeric_folder_name(variant_dir);
        if (!variant_id) continue;
        std::error_code ec;
        for (fs::directory_iterator it(variant_dir, ec), end; !ec && it != end; it.increment(ec)) {
          std::string name = it->path().filename().string();
          auto parsed = parse_variant_film_name(name);
          if (!parsed) continue;
          std::error_code sec;
          if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
          if (!is_strictly_inside(root, it->path())) continue;
          auto task = get_film_task(db, parsed->second);
          if (!task || !*task) continue;
          const auto& t = **task;
          std::error_code rel_ec;
          // Brought to the form used in `keep`, relative to the data folder with forward slashes,
          // so that the lookup compares like with like.
          fs::path rel = fs::relative(it->path(), data_dir, rel_ec);
          std::string rel_text = rel_ec || rel.empty() || *rel.begin() == ".." ? std::string()
                                                                                : slashes(rel.generic_string());
          if (keep.count(rel_text)) continue;
          // The folder names and the row must tell the same story. A task without a variant id
          // also fails here, since an empty optional never equals a number.
          if (t.id != parsed->second || t.variant_id != *variant_id || t.project_id != *project_id ||
              t.chapter_id != *chapter_id)
            continue;
          auto stamp = parse_compact_stamp(parsed->first);
          auto created = parse_local_time(text::trim_whitespace(t.created_at));
          // The window runs both ways: a stamp of 12:00:00 against a creation time of 12:09:59 is
          // 599 s apart and passes, while 12:10:01 is 601 s apart and the file stays.
          if (!stamp || !created || std::llabs(*stamp - *created) > 600) continue;
          // A music mix may go even when its task is done, because `keep` has already spared the
          // one a done row points at. A plain film of a done task stays.
          if (!name.ends_with(".bgm.mp4") && t.status == "done") continue;
          std::error_code rec;
          if (fs::remove(it->path(), rec) && !rec) ++removed;
        }
      }
    }
  }
  return removed;
}

// What follows "film_" in a film's name ("film_….mp4", or the music mix's
// "film_….bgm.mp4"), or nothing for another name.
std::optional<std::string_view> film_name_stem(std::string_view name SCRIVANE_LIFETIMEBOUND) {
  std::string_view stem;
  // The longer ending comes first: "film_x.bgm.mp4" also ends in ".mp4" and would otherwise keep
  // ".bgm" in its stem.
  if (name.ends_with(".bgm.mp4")) stem = name.substr(0, name.size() - 8);
  else if (name.ends_with(".mp4")) stem = name.substr(0, name.size() - 4);
  else return std::nullopt;
  if (!stem.starts_with("film_")) return std::nullopt;
  stem.remove_prefix(5);
  return stem;
}

// The stamp of a chapter film's name: "film_{stamp}.mp4", "film_{stamp}_{n}.mp4"
// (a second build in the same second) or the music mix's ".bgm.mp4" beside either.
std::optional<std::string_view> chapter_film_stamp(std::string_view name SCRIVANE_LIFETIMEBOUND) {
  auto named = film_name_stem(name);
  if (!named) return std::nullopt;
  std::string_view stem = *named;
  // Without an underscore `find` gives npos and the whole stem is taken, so "20240101120000" and
  // "20240101120000_2" yield the same fourteen digits.
  const std::string_view stamp = stem.substr(0, stem.find('_'));
  if (stamp.size() != 14 || !all_ascii_digits(stamp)) return std::nullopt;
  // What follows the underscore must be a plain number: "_2" passes, but the variant form "_t7"
  // and a bare trailing underscore do not.
  if (stamp.size() < stem.size() && !parse_i64(stem.substr(stamp.size() + 1))) return std::nullopt;
  return stamp;
}

// Removes the films that the interrupted build `task` was writing: files of
// its chapter's folder named within 600 s of the task's creation that no
// task row refers to.
std::size_t remove_half_made_chapter_films(db::SharedDb& db, const fs::path& data_dir, const FilmTask& task) {
  const fs::path root = data_dir / "storyboard_films";
  const fs::path folder = root / std::to_string(task.project_id) / std::to_string(task.chapter_id);
  std::error_code fec;
  if (!fs::is_directory(fs::symlink_status(folder, fec)) || fec || !is_strictly_inside(root, folder)) return 0;
  const auto created = parse_local_time(text::trim_whitespace(task.created_at));
  auto tasks = list_chapter_film_tasks(db, task.chapter_id);
  // With no creation time or no task list nothing can be judged left over, so nothing is removed.
  if (!created || !tasks) return 0;
  // Paths on rows of every status count here, not just done ones as in the variant pass, so a
  // failed row protects its file too.
  std::set<std::string> referenced;
  for (const auto& t : *tasks)
    if (t.result_path) referenced.insert(slashes(std::string(text::trim_whitespace(*t.result_path))));
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept in a local because `stamp` is a view into it.
    const std::string name = it->path().filename().string();
    const auto stamp = chapter_film_stamp(name);
    if (!stamp) continue;
    const auto named_at = parse_compact_stamp(*stamp);
    if (!named_at || std::llabs(*named_at - *created) > 600) continue;
    const std::string rel = fmt::format("storyboard_films/{}/{}/{}", task.project_id, task.chapter_id, name);
    if (referenced.count(rel)) continue;
    std::error_code sec;
    if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
    std::error_code rec;
    if (fs::remove(it->path(), rec) && !rec) ++removed;
  }
  return removed;
}

}  // namespace

// Cuts at the first "_t": "film_20240101120000_t7.mp4" gives "20240101120000" and 7. Only the
// digits of the stamp are checked, not its length or whether it is a real date.
std::optional<std::pair<std::string, std::int64_t>> parse_variant_film_name(std::string_view name) {
  auto named = film_name_stem(name);
  if (!named) return std::nullopt;
  std::string_view stem = *named;
  auto cut = stem.find("_t");
  if (cut == std::string_view::npos) return std::nullopt;
  std::string_view stamp = stem.substr(0, cut), id = stem.substr(cut + 2);
  if (!all_ascii_digits(stamp)) return std::nullopt;
  auto task_id = parse_i64(id);
  if (!task_id) return std::nullopt;
  return std::pair{std::string(stamp), *task_id};
}

// Both paths are resolved on disk, so both must exist; a path that cannot be resolved gives false,
// as does the root itself.
bool is_strictly_inside(const fs::path& root, const fs::path& candidate) {
  std::error_code ec1, ec2;
  fs::path r = fs::canonical(root, ec1), c = fs::canonical(candidate, ec2);
  if (ec1 || ec2 || r == c) return false;
  // Compares whole components, not text, so "/a/film2" is not inside "/a/film".
  auto ri = r.begin(), ci = c.begin();
  for (; ri != r.end(); ++ri, ++ci)
    if (ci == c.end() || *ri != *ci) return false;
  return true;
}

void fail_leftover_variant_tasks(db::SharedDb& db) {
  // The lambda gives TRY a Result to return into, as the function itself returns nothing.
  auto changed = [&]() -> Result<std::int64_t> {
    auto conn = TRY(db.lock());
    return db::exec_sql(*conn,
                        "UPDATE film_task SET status = 'failed', error = '应用已退出，渲染未完成', "
                        "updated_at = datetime('now', 'localtime') WHERE variant_id IS NOT NULL AND "
                        "status IN ('pending', 'running')");
  }();
  if (!changed) {
    log::warn(kRepairLogTarget, "清理上次未完成的变体成片任务失败: {}", changed.error().display());
  } else if (*changed > 0) {
    log::info(kRepairLogTarget, "上次未完成的变体成片任务 {} 条已标为失败", *changed);
  }
}

void repair_unfinished_chapter_films(db::SharedDb& db, const fs::path& data_dir) {
  // The connection is a local of this lambda, so it is let go before the disk work below queries
  // `db` again.
  auto ids = [&]() -> Result<std::vector<std::int64_t>> {
    auto conn = TRY(db.lock());
    auto tx = TRY(db::Transaction::begin(*conn));
    // The ids must be read before the update: afterwards these rows look like any older failure.
    // Both statements use the same condition.
    auto found = TRY(conn->query_list<std::int64_t>(
        "SELECT id FROM film_task WHERE variant_id IS NULL AND status IN ('pending', 'running') ORDER BY id",
        [](const db::Statement& row) { return row.read_i64(0); }));
    TRY(conn->execute(
        "UPDATE film_task SET status = 'failed', error = '应用已退出，渲染未完成', updated_at = datetime('now', "
        "'localtime') WHERE variant_id IS NULL AND status IN ('pending', 'running')"));
    TRY(tx.commit());
    return found;
  }();
  if (!ids) {
    log::warn(kRepairLogTarget, "清理上次未完成的成片任务失败: {}", ids.error().display());
    return;
  }
  if (ids->empty()) return;
  const fs::path root = data_dir / "film_work";
  std::size_t removed = 0, films = 0;
  for (auto id : *ids) {
    // The row supplies the project, chapter and creation time. If it cannot be read, the films are
    // left and the work folder is still tried.
    if (auto task = get_film_task(db, id); task && *task) films += remove_half_made_chapter_films(db, data_dir, **task);
    const fs::path dir = root / std::to_string(id);
    std::error_code sec;
    if (!fs::is_directory(fs::symlink_status(dir, sec)) || sec || !is_strictly_inside(root, dir)) continue;
    std::error_code rec;
    fs::remove_all(dir, rec);
    if (!rec) ++removed;
  }
  log::info(kRepairLogTarget, "上次未完成的成片任务 {} 条已标为失败，清理工作目录 {} 个、半成品成片 {} 个", ids->size(),
            removed, films);
}

// Neither pass asks for an unfinished status, so leftovers of tasks already marked failed are
// taken too.
void cleanup_variant_work_files(db::SharedDb& db, const fs::path& data_dir) {
  std::size_t folders = remove_variant_work_folders(db, data_dir);
  std::size_t films = remove_half_made_variant_films(db, data_dir);
  if (folders || films)
    log::info(kRepairLogTarget, "已清理上次残留的变体工作目录 {} 个、半成品成片 {} 个", folders, films);
}

}  // namespace scrivane::film
