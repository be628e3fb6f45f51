/*
 * Works in three stages: check the request, settle all file names, then copy films and render
 * covers. Anything wrong in the first two stages fails the whole export before a film is copied.
 * In the last stage a failure is written to that item's error and the loop goes on, so a
 * successful result can still hold failed items. A dry run stops after the naming stage.
 */
#include "services/film/variants/variant_export.h"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/media/ffmpeg_download.h"
#include "services/film/covers/film_cover.h"
#include "services/film/variants/variant_status.h"
#include "services/works/project.h"
#include "shared/file_write.h"
#include "shared/local_path.h"
#include "shared/media_path.h"
#include "shared/new_file.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

// Looks at the entry itself and not at a link's target, so a dangling symbolic link also counts as
// taken.
bool name_taken(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(dir / name, ec));
}

// What the copying stage needs of a selected variant. The chosen list and result.items have the
// same order and length and are matched by index.
struct Chosen {
  std::int64_t id;
  std::string name;
  std::optional<bool> stale;
  std::string result_path;
};

void remove_dir(const fs::path& dir) {
  std::error_code ignore;
  fs::remove_all(dir, ignore);
}

}  // namespace

nlohmann::ordered_json VariantExportItem::to_json() const { return record_json::write(*this); }

nlohmann::ordered_json VariantExportResult::to_json() const { return record_json::write(*this); }


Result<VariantExportResult> export_variant_films(const ServiceContext& ctx, const VariantExportRequest& req,
                                                 const std::string& stamp) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  std::optional<std::string> ffmpeg;
  // Only a real export with covers needs ffmpeg. Later uses of *ffmpeg rely on this: they are
  // reached only for items with a cover name, after the dry run has returned.
  if (req.with_cover && !req.dry_run) ffmpeg = TRY(media::ensure_ffmpeg_installed(ctx));

  auto project = TRY(works::load_project(db, req.project_id));
  if (!project) return fail(works::work_not_found(req.project_id));
  auto [work, chapter] = TRY(works::load_project_and_chapter(db, req.project_id, req.chapter_id));

  VariantExportResult result;
  const fs::path dest = TRY(check_export_folder(req.dest_dir, MissingExportFolder::Named));
  result.dest_dir = dest.string();

  std::vector<std::int64_t> ids;
  {
    // Drops repeated ids but keeps the order of first mention: 7, 3, 7 becomes 7, 3. The limit
    // below therefore counts distinct variants.
    std::set<std::int64_t> seen;
    for (auto id : req.variant_ids)
      if (seen.insert(id).second) ids.push_back(id);
  }
  if (ids.empty()) return fail(AppError::invalid_input("请至少勾选一个变体"));
  if (ids.size() > kMaxExportVariants)
    return fail(AppError::invalid_input(fmt::format("一次最多导出 {} 个变体", kMaxExportVariants)));

  auto statuses = TRY(variant_film_statuses(ctx, req.chapter_id));
  std::vector<Chosen> chosen;
  // One unknown or unfinished variant rejects the whole request, so the user gets no partial
  // selection.
  for (auto id : ids) {
    auto it = std::find_if(statuses.begin(), statuses.end(), [id](const auto& s) { return s.variant.id == id; });
    if (it == statuses.end()) return fail(AppError::not_found(fmt::format("变体 '{}' 不在本章（可能已删除）", id)));
    if (!it->latest_done || !it->latest_done->result_path)
      return fail(AppError::invalid_input(fmt::format("变体「{}」还没有完成的成片，请先生成", it->variant.name)));
    chosen.push_back({id, it->variant.name, it->stale, *it->latest_done->result_path});
  }

  const std::size_t style = parse_cover_style(req.cover_style.value_or(""));
  std::vector<std::string> title_lines;
  // Laid out before the dry run returns, so a title that cannot be laid out is reported there too.
  if (req.with_cover) title_lines = TRY(layout_cover_title(req.cover_title.value_or(""), style));

  const std::string work_part = text::sanitize_file_name(work.title, "未命名作品");
  const std::string chapter_part = text::sanitize_file_name(chapter.title, "未命名章节");
  // Names given out in this run, in lower case. Nothing has been copied yet, so looking in the
  // folder alone would miss clashes between the chosen variants.
  std::set<std::string> taken;
  for (const auto& c : chosen) {
    const std::string base = fmt::format("{}_{}_{}", work_part, chapter_part, text::sanitize_file_name(c.name, "变体"));
    std::string candidate = base;
    for (std::uint64_t n = 2;; ++n) {
      // Film and cover share one stem, so both names must be free. ASCII case is ignored among
      // this run's names, because "A.mp4" and "a.mp4" are the same file on a case-insensitive file
      // system.
      bool free = !taken.contains(text::ascii_lower(candidate)) && !name_taken(dest, candidate + ".mp4") &&
                  !(req.with_cover && name_taken(dest, candidate + "_封面.png"));
      if (free) break;
      // The number is added to base and not to the last candidate: "X", "X_2", "X_3", never
      // "X_2_3".
      candidate = fmt::format("{}_{}", base, n);
    }
    taken.insert(text::ascii_lower(candidate));
    VariantExportItem item;
    item.variant_id = c.id;
    item.variant_name = c.name;
    item.film_name = candidate + ".mp4";
    if (req.with_cover) item.cover_name = candidate + "_封面.png";
    item.stale = c.stale;
    result.items.push_back(std::move(item));
  }
  if (req.dry_run) return result;

  // From here on the loop uses continue and never returns early, so the removal of this folder at
  // the end is reached after item failures as well.
  const fs::path work_dir = TRY(make_unique_dir(data_dir / "film_work", fmt::format("vexport_{}_{}", req.project_id, stamp)));
  for (std::size_t i = 0; i < result.items.size(); ++i) {
    auto& item = result.items[i];
    auto film = resolve_media_path(data_dir, chosen[i].result_path);
    if (!film) {
      item.error = film.error().display();
      continue;
    }
    std::error_code ec;
    if (!fs::is_regular_file(*film, ec)) {
      item.error = AppError::not_found("成片文件不存在（可能已被删除），请重新生成").display();
      continue;
    }
    // The film is copied before its cover is attempted, so a failed cover leaves the exported film
    // in place.
    if (auto copied = copy_to_new_file(*film, dest / item.film_name); !copied) {
      item.error = copied.error().display();
      continue;
    }
    if (!item.cover_name) continue;
    remove_dir(work_dir);
    auto length = probe_video_duration_secs(*ffmpeg, film->string());
    double at = pick_cover_frame_time(req.cover_at_secs, length);
    // Export covers always fill the frame, whatever the framing setting.
    auto cover = render_cover_png(*ffmpeg, data_dir, work_dir, CoverVideo{*film, at}, title_lines, style, true);
    // Carries a render error over into saved, so that rendering and copying failures share the one
    // message below.
    Result<void> saved = cover ? copy_to_new_file(*cover, dest / *item.cover_name) : Result<void>(fail(cover.error()));
    remove_dir(work_dir);
    if (!saved) item.error = fmt::format("成片已导出，封面没有生成：{}", saved.error().display());
  }
  remove_dir(work_dir);
  return result;
}

}  // namespace scrivane::film
