/*
 * Keeps the candidate pictures of a shot and the one it currently shows. A candidate is a
 * shot_image row, while the current picture is a path, status and seed on the shot itself, matched
 * to a candidate by path. Recording, choosing and deleting candidates therefore have to keep both
 * tables in step, and a current picture without a row gets one before it is listed or replaced.
 * Database functions take the lock per call, except those working on ShotImageStatements, which
 * run on the caller's connection. Other functions check picture files on disk, mark shots whose
 * file is gone and turn pictures into data URLs.
 */
#include "services/storyboard/images/candidates.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "database/record_row.h"
#include "database/row_change.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/image_files.h"
#include "services/shots/shot_rows.h"
#include "shared/file_read.h"
#include "shared/log.h"
#include "shared/media_path.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::storyboard {
namespace fs = std::filesystem;

namespace {

// What a new candidate needs of its shot, and a candidate's picture: rows
// read by column name (database/record_row.h).
struct ShotImageState {
  std::optional<std::string> image_path;
  std::string image_prompt;
  std::optional<std::string> seed;
  template <class V> void visit(V& v) {
    v.field("image_path", image_path); v.field("image_prompt", image_prompt); v.field("seed", seed);
  }
};

// The path and seed that move together onto the shot when its current picture is deleted and
// another takes over.
struct PathSeed {
  std::string path;
  std::optional<std::string> seed;
  template <class V> void visit(V& v) { v.field("path", path); v.field("seed", seed); }
};

// What a deletion has to know of the candidate: its shot, and the path to compare with the shot's
// current one.
struct CandidateShot {
  std::int64_t shot_id = 0;
  std::string path;
  template <class V> void visit(V& v) { v.field("shot_id", shot_id); v.field("path", path); }
};

// The column list comes from the struct's visit, so a field added there is selected and read
// without touching this text.
const std::string kLiveShotSql =
    "SELECT " + db::column_list<ShotImageState>() + " FROM storyboard_shot WHERE id = ?1 AND deleted_at IS NULL";
// Decides whether a path is already recorded for a shot, which keeps repeated recordings from
// adding rows.
constexpr std::string_view kLiveCandidateSql =
    "SELECT id FROM shot_image WHERE shot_id = ?1 AND path = ?2 AND deleted_at IS NULL ORDER BY id DESC LIMIT 1";
constexpr std::string_view kInsertCandidateSql =
    "INSERT INTO shot_image (shot_id, path, source, prompt_snapshot, seed, provider_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// Path and seed are both overwritten, so passing no value clears them. A deleted shot matches no
// row.
constexpr std::string_view kImageStateSql =
    "UPDATE storyboard_shot SET image_path = ?2, status = ?3, seed = ?4, "
    "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL";

Result<std::int64_t> read_id(const db::Statement& row) { return row.read_i64(0); }

Result<std::optional<std::int64_t>> live_candidate_id(db::Connection& conn, std::int64_t shot_id,
                                                      std::string_view path) {
  return conn.query_opt<std::int64_t>(kLiveCandidateSql, read_id, shot_id, path);
}

}  // namespace

AppError candidate_not_found(std::int64_t image_id) {
  return AppError::not_found(fmt::format("候选图 '{}' 不存在或已删除", image_id));
}

Result<std::optional<shots::ShotImage>> get_shot_image(db::SharedDb& db, std::int64_t image_id) {
  static const std::string sql = shots::shot_image_select() + " WHERE id = ?1 AND deleted_at IS NULL";
  auto conn = TRY(db.lock());
  return conn->query_opt<shots::ShotImage>(sql, shots::read_shot_image_row, image_id);
}

// Works in one transaction: the shot must be live, its old picture is kept as a candidate when
// needed, the new path is found or inserted, and the shot is switched over if set_current is
// given. Returns the id of the new or reused row.
Result<std::int64_t> record_shot_image(db::SharedDb& db, std::int64_t shot_id, std::string_view path,
                                       std::string_view source, std::string_view prompt_snapshot,
                                       const std::optional<std::string>& seed,
                                       std::optional<std::int64_t> provider_id, bool set_current) {
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  auto shot = TRY(conn->query_opt<ShotImageState>(kLiveShotSql, db::read_row<ShotImageState>, shot_id));
  if (!shot) return fail(shot_not_found(shot_id));
  // The shot's path is about to be overwritten. If no candidate holds the old one, it gets a row
  // first, with the shot's present prompt and seed; otherwise the old picture would drop out of
  // the list.
  if (set_current && shot->image_path) {
    std::string_view current = text::trim_whitespace(*shot->image_path);
    if (!current.empty() && !TRY(live_candidate_id(*conn, shot_id, current)))
      TRY(conn->execute(
          "INSERT INTO shot_image (shot_id, path, source, prompt_snapshot, seed) VALUES (?1, ?2, 'ai', ?3, ?4)",
          shot_id, current, shot->image_prompt, shot->seed));
  }
  std::int64_t id;
  // A path already recorded keeps its row unchanged, and the source, prompt, seed and provider
  // given here are not stored in it. This also finds the row inserted just above when the new path
  // equals the old one.
  if (auto existing = TRY(live_candidate_id(*conn, shot_id, path))) {
    id = *existing;
  } else {
    TRY(conn->execute(kInsertCandidateSql, shot_id, path, source, prompt_snapshot, seed, provider_id));
    id = conn->last_insert_rowid();
  }
  // The shot takes the seed passed in, even where a reused row holds a different one.
  if (set_current)
    TRY(conn->execute(
        "UPDATE storyboard_shot SET image_path = ?2, status = 'done', seed = ?3, "
        "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
        shot_id, path, seed));
  // Reached when every step has succeeded, so the candidate and the shot's switch take effect
  // together.
  TRY(tx.commit());
  return id;
}

// Relative to the data folder: project 3 and chapter 12 give "storyboard_images/3/12".
std::string shot_image_folder(const shots::StoryboardShot& shot) {
  return fmt::format("storyboard_images/{}/{}", shot.project_id, shot.chapter_id);
}

// Copies a picture from outside into the shot's folder and makes it the current one. The file is
// written first and the row second, so each failure after the write has to remove the file again.
Result<shots::ShotImage> import_candidate_image(const ServiceContext& ctx, std::int64_t shot_id,
                                         const fs::path& src, std::string_view stamp) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  // Comes before any file work, so an unknown shot leaves nothing on disk.
  const auto shot = TRY(shots::require_storyboard_shot(db, shot_id));
  auto image = TRY(validate_image_file(src));
  const std::string& ext = image.extension;
  // The number n tells apart names that would collide: for shot 7 and stamp S, the first is
  // "shot_7_S_import.png" and the second "shot_7_S_2_import.png".
  std::string rel = TRY(unique_image_file_name(
      data_dir, shot_image_folder(shot),
      [&](int n) {
        return n == 1 ? fmt::format("shot_{}_{}_import.{}", shot_id, stamp, ext)
                      : fmt::format("shot_{}_{}_{}_import.{}", shot_id, stamp, n, ext);
      },
      image.bytes));
  const fs::path written = data_dir / rel;
  std::error_code ec;
  std::uintmax_t actual = fs::file_size(written, ec);
  // On failure file_size returns the largest possible number; zero keeps the message below
  // readable.
  if (ec) actual = 0;
  if (actual != image.bytes.size()) {
    // A failed removal is ignored, since the size mismatch is the error worth reporting.
    fs::remove(written, ec);
    return fail(AppError::custom(
        fmt::format("导入落盘校验失败：应写入 {} 字节，实际 {} 字节（磁盘空间不足或写入被中断）", image.bytes.size(),
                    actual)));
  }
  // A copy that no row points to would only take up room.
  auto id = record_shot_image(db, shot_id, rel, "import", "", std::nullopt, std::nullopt, true);
  // TRY would return before the file is removed, so the result is checked by hand.
  if (!id) {
    fs::remove(written, ec);
    return fail(std::move(id).error());
  }
  auto recorded = TRY(get_shot_image(db, *id));
  // The lock was released after recording, so the row may have been deleted in the meantime.
  if (!recorded) return fail(AppError::not_found("候选图不存在"));
  return std::move(*recorded);
}

// Gives the current picture a candidate row if it has none. Running it again finds that row and
// changes nothing.
Result<void> backfill_current_image_candidate(db::SharedDb& db, const shots::StoryboardShot& shot) {
  if (!shot.image_path || text::is_blank(*shot.image_path)) return {};
  if (TRY(shots::find_shot_image_by_path(db, shot.id, *shot.image_path))) return {};
  // The last argument leaves the shot's own path, status and seed alone.
  TRY(record_shot_image(db, shot.id, *shot.image_path, "ai", shot.image_prompt, shot.seed, std::nullopt, false));
  return {};
}

// Listing can write: a current picture without a row is added first. That row has the newest id,
// so it comes last in the list.
Result<std::vector<shots::ShotImage>> list_shot_image_candidates(db::SharedDb& db, std::int64_t shot_id) {
  auto shot = TRY(shots::require_storyboard_shot(db, shot_id));
  TRY(backfill_current_image_candidate(db, shot));
  return shots::query_shot_images(db, shot_id);
}

Result<shots::StoryboardShot> set_current_shot_image_candidate(const ServiceContext& ctx, std::int64_t shot_id,
                                                        std::int64_t image_id) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  auto shot = TRY(shots::require_storyboard_shot(db, shot_id));
  // Done before the switch, while the shot still names its old picture, so that one stays
  // available as a candidate.
  TRY(backfill_current_image_candidate(db, shot));
  auto image = TRY(get_shot_image(db, image_id));
  if (!image) return fail(candidate_not_found(image_id));
  // The image id comes from the caller and may belong to a different shot.
  if (image->shot_id != shot_id) return fail(AppError::invalid_input("该候选图不属于此分镜"));
  if (!candidate_file_exists(data_dir, image->path))
    return fail(AppError::invalid_input("候选图文件已不存在或路径无效，无法设为当前图"));
  // The candidate's seed goes along with its path, so the shot's seed belongs to the picture
  // shown.
  TRY(update_shot_image_state(db, shot_id, image->path, "done", image->seed));
  // Read again for the new state and time. A shot deleted in between is reported here as not
  // found.
  return shots::require_storyboard_shot(db, shot_id);
}

// Marks the candidate as deleted and, if it was the current picture, picks a successor in the same
// transaction. The picture file stays on disk.
Result<shots::StoryboardShot> delete_shot_image_candidate(const ServiceContext& ctx, std::int64_t image_id) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  std::int64_t shot_id;
  {
    // Lock and transaction end with this block, because the read after it takes the lock itself.
    auto conn = TRY(db.lock());
    auto tx = TRY(db::Transaction::begin(*conn));
    static const std::string sql =
        "SELECT " + db::column_list<CandidateShot>() + " FROM shot_image WHERE id = ?1 AND deleted_at IS NULL";
    auto candidate = TRY(conn->query_opt<CandidateShot>(sql, db::read_row<CandidateShot>, image_id));
    if (!candidate) return fail(candidate_not_found(image_id));
    shot_id = candidate->shot_id;
    // Comes before the search for a successor, which would otherwise find this same row.
    TRY(conn->execute("UPDATE shot_image SET deleted_at = datetime('now', 'localtime') WHERE id = ?1", image_id));
    // Two levels of optional: the outer is empty when the shot is not live, the inner when it has
    // no picture.
    auto current = TRY(conn->query_opt<std::optional<std::string>>(
        "SELECT image_path FROM storyboard_shot WHERE id = ?1 AND deleted_at IS NULL",
        [](const db::Statement& row) { return row.read_opt_text(0); }, shot_id));
    // Deleting a candidate that is not the current picture leaves the shot untouched.
    if (current && *current && **current == candidate->path) {
      static const std::string sql = "SELECT " + db::column_list<PathSeed>() +
                                     " FROM shot_image WHERE shot_id = ?1 AND deleted_at IS NULL ORDER BY id DESC";
      auto rest = TRY(conn->query_list<PathSeed>(sql, db::read_row<PathSeed>, shot_id));
      // The newest remaining candidate whose file exists takes over. With candidates 9, 8 and 5,
      // deleting 9 while the file of 8 is gone selects 5. If none is left, the shot goes back to
      // pending without path and seed.
      auto usable = std::find_if(rest.begin(), rest.end(),
                                 [&](const PathSeed& r) { return candidate_file_exists(data_dir, r.path); });
      if (usable != rest.end())
        TRY(conn->execute(
            "UPDATE storyboard_shot SET image_path = ?2, status = 'done', seed = ?3, "
            "updated_at = datetime('now', 'localtime') WHERE id = ?1",
            shot_id, usable->path, usable->seed));
      else
        TRY(conn->execute(
            "UPDATE storyboard_shot SET image_path = NULL, status = 'pending', seed = NULL, "
            "updated_at = datetime('now', 'localtime') WHERE id = ?1",
            shot_id));
    }
    TRY(tx.commit());
  }
  return shots::require_storyboard_shot(db, shot_id);
}

// True when a live shot was changed. An unknown or deleted shot gives false, not an error.
Result<bool> update_shot_image_state(db::SharedDb& db, std::int64_t shot_id, const std::optional<std::string>& path,
                                     std::string_view status, const std::optional<std::string>& seed) {
  auto conn = TRY(db.lock());
  auto changed = TRY(conn->execute(kImageStateSql, shot_id, path, status, seed));
  return changed > 0;
}

// The statements are listed in the order of the struct's members, and they work on this
// connection.
Result<ShotImageStatements> ShotImageStatements::prepare(db::Connection& conn) {
  return ShotImageStatements{TRY(conn.prepare(kLiveShotSql)), TRY(conn.prepare(kLiveCandidateSql)),
                             TRY(conn.prepare(kInsertCandidateSql)), TRY(conn.prepare(kImageStateSql))};
}

// The form for many pictures, with statements prepared once. It opens no transaction and does not
// touch the shot's current picture; a caller that wants the switch follows with
// update_shot_image_state. As in the other overload, a path already recorded returns its existing
// id.
Result<std::int64_t> record_shot_image(db::Connection& conn, ShotImageStatements& st, std::int64_t shot_id,
                                       std::string_view path, std::string_view source,
                                       std::string_view prompt_snapshot, const std::optional<std::string>& seed,
                                       std::optional<std::int64_t> provider_id) {
  if (!TRY(st.live_shot.requery_opt<ShotImageState>(db::read_row<ShotImageState>, shot_id))) return fail(shot_not_found(shot_id));
  if (auto existing = TRY(st.live_candidate.requery_opt<std::int64_t>(read_id, shot_id, path))) return *existing;
  TRY(st.insert.rerun(shot_id, path, source, prompt_snapshot, seed, provider_id));
  return conn.last_insert_rowid();
}

Result<bool> update_shot_image_state(ShotImageStatements& st, std::int64_t shot_id,
                                     const std::optional<std::string>& path, std::string_view status,
                                     const std::optional<std::string>& seed) {
  return TRY(st.state.rerun(shot_id, path, status, seed)) > 0;
}

// A path that join_media_path refuses, a folder and a missing file all give false. The error code
// overload keeps a file system failure from throwing.
bool candidate_file_exists(const fs::path& data_dir, std::string_view path) {
  auto joined = join_media_path(data_dir, path);
  if (!joined) return false;
  std::error_code ec;
  return fs::is_regular_file(*joined, ec);
}

nlohmann::ordered_json shot_json_with_absolute_path(const shots::StoryboardShot& shot, const fs::path& data_dir) {
  auto out = record_json::write(shot);
  // Without a picture the key is left out; joining an empty path would give the data folder
  // itself.
  if (shot.image_path && !shot.image_path->empty())
    out["image_absolute_path"] = (data_dir / *shot.image_path).string();
  return out;
}

namespace {

// Whether a stored picture can still be shown: a media path of the data
// folder naming a regular file of at least 1 KiB.
bool picture_is_sound(const fs::path& data_dir, std::string_view path) {
  auto joined = join_media_path(data_dir, path);
  if (!joined) return false;
  std::error_code ec;
  if (!fs::is_regular_file(*joined, ec)) return false;
  auto size = fs::file_size(*joined, ec);
  // A file of exactly kImageFileMin bytes still passes; a size that cannot be read does not.
  return !ec && size >= kImageFileMin;
}

}  // namespace

// Compares the chapter's finished shots with the files on disk. A shot whose picture is missing or
// too small loses its path and seed and becomes failed, as do its finished image tasks. Returns
// how many such shots were found.
Result<std::uint64_t> reconcile_chapter_images(const ServiceContext& ctx, std::int64_t chapter_id) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  auto shots = TRY(shots::query_chapter_shots(db, chapter_id));
  std::uint64_t repaired = 0;
  for (const auto& shot : shots) {
    // Shots in another state are left alone, since a picture is not yet promised for them.
    if (shot.status != "done" || !shot.image_path) continue;
    std::string_view path = text::trim_whitespace(*shot.image_path);
    if (path.empty() || picture_is_sound(data_dir, path)) continue;
    (void)update_shot_image_state(db, shot.id, std::nullopt, "failed", std::nullopt);
    // Tasks in other states keep them. Database errors in these updates are passed over, so one
    // shot cannot stop the check of the rest.
    if (auto tasks = shot_media::query_shot_media_tasks(db, shot.id, "image"))
      for (const auto& task : *tasks)
        if (task.status == "done")
          (void)shot_media::fail_media_task(db, task.id, "出图文件缺失或损坏（0 字节/内容不完整），已标为失败，请重新出图");
    // The list was read before the update, so the shot here still holds the old path for the
    // message.
    log::warn("scrivane_lib::services::storyboard", "分镜 {} 出图对账失败（{} 缺失或损坏），已标记为待重出", shot.id,
              *shot.image_path);
    ++repaired;
  }
  return repaired;
}

Result<std::string> shot_image_data_url(const ServiceContext& ctx, std::int64_t shot_id) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  auto shot = TRY(shots::require_storyboard_shot(db, shot_id));
  if (!shot.image_path || text::is_blank(*shot.image_path))
    return fail(AppError::invalid_input("该分镜还没有出图"));
  fs::path file = TRY(resolve_media_path(data_dir, *shot.image_path));
  std::string bytes = TRY(read_data_url_file(file));
  // The type comes from the path's extension, not from the bytes.
  return data_url(image_mime_by_extension(*shot.image_path), bytes);
}

// The path names the file itself and is not joined with the data folder. White space around it is
// dropped.
Result<std::string> read_image_file_as_data_url(std::string_view raw) {
  const fs::path path(std::string(text::trim_whitespace(raw)));
  std::error_code ec;
  if (!fs::exists(path, ec)) return fail(AppError::invalid_input("图片文件不存在"));
  std::string bytes = TRY(read_data_url_file(path));
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // GIF is recognised here and the other types are left to image_mime_by_extension. "Cat.GIF"
  // counts as well, because the extension is lowered first; a name without a dot does not.
  const bool gif = dot != std::string::npos && text::ascii_lower(std::string_view(name).substr(dot + 1)) == "gif";
  return data_url(gif ? "image/gif" : image_mime_by_extension(name), bytes);
}

}  // namespace scrivane::storyboard
