/*
 * Gathers what a chapter's publish pack needs, then writes it as one folder. build_publish_pack
 * checks the work, chapter, film and target folder first, then fills a PackContext with
 * compliance, fact check, shot origins and cover. The note and the CSV are rendered from that one
 * context, so both show the same shot rows. Only then does it touch the target folder: files go
 * into a temporary folder that is renamed at the end. A missing cover or background music never
 * stops an export, while a missing film does.
 */
#include "services/publish_pack/pack.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/compliance/mod.h"
#include "services/content_type/mod.h"
#include "services/exports/csv_cell.h"
#include "services/exports/export_folder.h"
#include "services/fact_check/mod.h"
#include "services/film/film_records.h"
#include "services/shots/shot_rows.h"
#include "services/works/chapter.h"
#include "shared/file_write.h"
#include "shared/local_path.h"
#include "shared/media_path.h"
#include "shared/text.h"
#include "shared/utf8.h"
#include "shared/record_json.h"

namespace scrivane::publish_pack {
namespace fs = std::filesystem;
namespace {

// The error_code overload keeps a failed lookup from throwing; a path that can't be examined
// counts as no file.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Leaves `path` empty, which is how the callers tell that there is no cover. The reason ends up
// both in the release note and in the result's notices.
PackCover missing_cover(std::string reason) {
  PackCover c;
  c.reason = std::move(reason);
  return c;
}

// Flushed to the disk before the folder is renamed, so that the final name
// never stands for files the system has not kept; a full disk says so at the
// user's folder, whatever number the file system gave.
NewFileOptions pack_file_options(const fs::path& temp_dir) {
  return {.sync = true, .full_disk_folder = temp_dir.parent_path()};
}

// ".{title}_发布清单_{YYYYMMDD-HHMMSS}.{8 hex digits}": the hidden folder of a
// pack being written, and nothing else a user may keep there.
bool is_pack_temp_dir_name(std::string_view name) {
  // Must match the mark in the folder name that build_publish_pack puts together, or leftovers of
  // killed exports are no longer recognised.
  constexpr std::string_view kMark = "_发布清单_";
  // Stamp, dot and hex digits: 24 bytes.
  constexpr std::size_t kTail = 15 + 1 + 8;
  // The length test comes before the substr calls below, whose size arithmetic would wrap around
  // on a shorter name. The extra 1 asks for at least one byte of title.
  if (!name.starts_with('.') || name.size() < 1 + kMark.size() + 1 + kTail) return false;
  // For ".茶_发布清单_20250301-143005.0a1b2c3d" the head is "茶_发布清单_" and the tail
  // "20250301-143005.0a1b2c3d". Cutting from the end lets a title contain dots, digits or even the
  // mark itself.
  const std::string_view head = name.substr(1, name.size() - 1 - kTail), tail = name.substr(name.size() - kTail);
  auto all = [](std::string_view t, auto is) {
    return std::all_of(t.begin(), t.end(), [&](char c) { return is(static_cast<unsigned char>(c)); });
  };
  auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  // Upper-case hex digits don't match.
  auto hex = [&](unsigned char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
  return head.size() > kMark.size() && head.ends_with(kMark) && all(tail.substr(0, 8), digit) && tail[8] == '-' &&
         all(tail.substr(9, 6), digit) && tail[15] == '.' && all(tail.substr(16), hex);
}

compliance::ComplianceScope chapter_scope(std::int64_t chapter_id) {
  compliance::ComplianceScope scope;
  scope.kind = compliance::ComplianceScope::Kind::Chapter;
  scope.chapter_id = chapter_id;
  return scope;
}

// Gives no name when the path is unset or blank, can't be resolved, or doesn't lead to a file. The
// note then reads as if no music were set, and the export goes on.
std::optional<std::string> bgm_file_name(const fs::path& data_dir, const works::Project& project) {
  if (!project.bgm_path || text::is_blank(*project.bgm_path)) return std::nullopt;
  auto path = resolve_stored_media_path(data_dir, *project.bgm_path, "背景音乐");
  if (!path || !is_file(*path)) return std::nullopt;
  return path->filename().string();
}

}  // namespace

nlohmann::ordered_json PublishPackResult::to_json() const { return record_json::write(*this); }

// Picks digits from anywhere in the name, so separators between them don't matter, and stops at 14
// so that later ones, such as milliseconds, are dropped: "20250301-143005123.png" gives
// "2025-03-01 14:30:05". The values aren't checked to be a real date.
std::string cover_time_text(std::string_view file_name) {
  std::string digits;
  for (char c : file_name) {
    if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.size() == 14) break;
  }
  if (digits.size() < 14) return std::string(file_name);
  return fmt::format("{}-{}-{} {}:{}:{}", digits.substr(0, 4), digits.substr(4, 2), digits.substr(6, 2),
                     digits.substr(8, 2), digits.substr(10, 2), digits.substr(12, 2));
}

// Every way of not finding a cover becomes a PackCover with a reason instead of an error, so the
// pack can still be built without one.
PackCover find_pack_cover(const fs::path& data_dir, std::int64_t project_id) {
  constexpr std::string_view kNone = "本作品还没有生成过封面";
  const std::string rel = project_cover_rel_dir(project_id);
  std::error_code ec;
  // Tested before resolving, so that a work without a cover folder gets the plain "no cover yet"
  // reason and not the one about the folder's location.
  if (!fs::is_directory(data_dir / rel, ec)) return missing_cover(std::string(kNone));
  auto dir = resolve_media_path(data_dir, rel);
  if (!dir) return missing_cover("封面目录不在应用数据目录内，未附带封面");
  fs::directory_iterator it(*dir, ec);
  if (ec) return missing_cover("封面目录读不出来，未附带封面");
  std::vector<std::string> names;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;  // an unreadable entry ends the listing; what was read counts
    std::string name = it->path().filename().string();
    if (is_cover_file_name(name)) names.push_back(std::move(name));
  }
  if (names.empty()) return missing_cover(std::string(kNone));
  // The empty check above keeps this dereference valid. Byte order is time order only as long as
  // cover names carry their time in a fixed-width form.
  const std::string& last = *std::max_element(names.begin(), names.end());
  auto file = resolve_media_path(data_dir, rel + "/" + last);
  if (!file) return missing_cover("封面文件不在应用数据目录内，未附带封面");
  // Only the last name is tried; if it is not a regular file, no earlier cover takes its place.
  if (!is_file(*file)) return missing_cover(std::string(kNone));
  PackCover cover;
  cover.path = std::move(*file);
  cover.time_text = cover_time_text(last);
  return cover;
}

// "a.MOV" gives "成片.mov". A name without extension, one that ends in a bare dot, and an extension
// that is not valid UTF-8 (the lossy copy differs from it) all fall back to "mp4".
std::string film_copy_name(const fs::path& film) {
  std::string ext = film.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  if (ext.empty() || utf8_lossy(ext) != ext) ext = "mp4";
  return "成片." + text::ascii_lower(ext);
}

std::string shot_list_csv(const std::vector<exports::ShotOriginRow>& rows) {
  // The eleven headings and the `fields` array below must keep the same order and number, since
  // nothing else ties them together.
  std::string out = "\xEF\xBB\xBF序号,镜号,进成片,文案摘要,文案判定,文案说明,画面判定,画面说明,配音判定,配音说明,备注\r\n";
  for (const auto& row : rows) {
    std::string notes;
    for (const auto& n : row.notes) notes += (notes.empty() ? "" : "；") + n;
    const std::string fields[] = {std::to_string(row.index),
                                  std::to_string(row.shot_no),
                                  row.in_film ? "是" : "否",
                                  row.excerpt,
                                  std::string(exports::origin_role_label(row.text.role)),
                                  row.text.reason,
                                  std::string(exports::origin_role_label(row.visual.role)),
                                  row.visual.reason,
                                  std::string(exports::origin_role_label(row.voice.role)),
                                  row.voice.reason,
                                  notes};
    bool first = true;
    for (const auto& f : fields) {
      if (!first) out += ',';
      first = false;
      out += exports::csv_quote_cell(f);
    }
    out += "\r\n";
  }
  return out;
}

Result<PublishPackResult> build_publish_pack(const ServiceContext& services, std::int64_t project_id,
                                             std::int64_t chapter_id, std::string_view dest_dir,
                                             std::string_view folder_stamp, std::string_view export_time) {
  db::SharedDb& db = services.db;
  const fs::path& data_dir = services.data_dir;
  auto project = TRY(works::load_project(db, project_id));
  if (!project) return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", project_id)));
  auto chapter = TRY(works::load_chapter(db, chapter_id));
  // A chapter of another work is answered like one that doesn't exist.
  if (!chapter || chapter->project_id != project_id)
    return fail(AppError::not_found(fmt::format("章节 '{}' 不存在", chapter_id)));

  auto film = TRY(film::newest_done_chapter_film(db, chapter_id));
  if (!film) return fail(AppError::invalid_input("本章还没有成片，请先生成本章成片再导出发布清单"));
  const fs::path film_file = TRY(resolve_media_path(data_dir, text::trim_whitespace(*film->result_path)));
  if (!is_file(film_file)) return fail(AppError::not_found("成片文件不存在（可能已被清理），请重新生成本章成片"));

  const fs::path dest = TRY(check_export_folder(dest_dir));

  PackContext ctx;
  // The product is loaded only for work types with a product card. If the bound product is gone,
  // `ctx.product` stays empty, and the reason set below covers both that case and an unbound work.
  // The reason is set even when there is a product, but the note prints it only without one.
  ctx.product_card = content_type::content_template_for(project->content_type).has_product_card();
  if (ctx.product_card && project->product_id) ctx.product = TRY(product::load_product(db, *project->product_id));
  ctx.no_product_reason = ctx.product_card ? "作品未绑定商品或商品已删除" : "本作品类型不使用商品卡";

  const auto scope = chapter_scope(chapter_id);
  ctx.chapter_compliance = TRY(compliance::run_compliance_check(db, scope, false));
  if (ctx.product) {
    compliance::ComplianceScope product_scope;
    product_scope.kind = compliance::ComplianceScope::Kind::Product;
    product_scope.product_id = ctx.product->id;
    product_scope.project_id = project_id;
    ctx.product_compliance = TRY(compliance::run_compliance_check(db, product_scope, false));
  }
  if (ctx.product_card) {
    ctx.fact_check = TRY(fact_check::run_fact_check(db, scope));
  } else {
    // Every claim of a work without product card has nothing to compare with.
    auto input = TRY(fact_check::gather_fact_check_texts(db, scope));
    // Cleared because the work may still have a product bound from before; the report must not
    // compare its claims with that product.
    input.product.reset();
    ctx.fact_check = fact_check::build_fact_check_report(input);
  }

  std::vector<shots::StoryboardShot> shots;
  for (auto& s : TRY(shots::query_chapter_shots(db, chapter_id)))
    if (s.project_id == project_id) shots.push_back(std::move(s));
  // Needs the film's time, so it runs before `film` is moved into the context below.
  auto origins = TRY(exports::classify_chapter_shots(services, shots, film->updated_at));

  ctx.cover = find_pack_cover(data_dir, project_id);
  ctx.bgm_file_name = bgm_file_name(data_dir, *project);
  ctx.film_file_name = film_copy_name(film_file);
  ctx.chapter_title = chapter->title;
  ctx.export_time = std::string(export_time);
  ctx.rows = std::move(origins.rows);
  ctx.materials = std::move(origins.materials);
  ctx.summary = origins.summary;
  // From here on `film` and `project` are moved from; read them through `ctx`. The background
  // music name above was taken from `project` while it was still whole.
  ctx.film = std::move(*film);
  ctx.project = std::move(*project);

  PublishPackResult result;
  if (!ctx.cover.path) result.notices.push_back(fmt::format("未生成封面：{}（说明文件里已写明）", ctx.cover.reason));
  const std::string note = render_release_note(ctx);
  const std::string csv = shot_list_csv(ctx.rows);

  // The temporary folder's name is built on this one, so a change of its form must also go into
  // is_pack_temp_dir_name. `folder_stamp` has to be eight digits, a hyphen and six digits for the
  // same reason.
  const std::string base =
      fmt::format("{}_发布清单_{}", exports::sanitize_work_folder_name(ctx.project.title), folder_stamp);
  // Asked before the film is copied, so that a taken name fails early and not after a long copy.
  TRY(exports::check_export_dir_name_free(dest, base));
  // What killed exports left here goes first; a running export's folder is
  // locked and stays.
  exports::remove_abandoned_temp_export_dirs(dest, is_pack_temp_dir_name);
  auto temp = TRY(exports::TempExportDir::make(dest, base));
  const fs::path& temp_dir = temp.path();
  const NewFileOptions options = pack_file_options(temp_dir);
  // A lambda, so that TRY leaves only the writing step. Each name joins `result.files` after its
  // file has been written, which keeps the list in writing order.
  auto write_all = [&]() -> Result<void> {
    TRY(copy_to_new_file(film_file, temp_dir / ctx.film_file_name, options));
    result.files.push_back(ctx.film_file_name);
    if (ctx.cover.path) {
      TRY(copy_to_new_file(*ctx.cover.path, temp_dir / COVER_FILE, options));
      result.files.emplace_back(COVER_FILE);
    }
    TRY(write_new_file(temp_dir / NOTE_FILE, note, options));
    result.files.emplace_back(NOTE_FILE);
    TRY(write_new_file(temp_dir / CSV_FILE, csv, options));
    result.files.emplace_back(CSV_FILE);
    return {};
  };
  TRY(write_all());  // the folder goes with what was written
  const fs::path placed = TRY(exports::rename_into_unique_export_dir(temp_dir, dest, base));
  // Called only after the rename has succeeded; any earlier return leaves `temp` in charge of
  // removing the folder.
  temp.keep();
  // Uses the path the rename returned instead of putting it together again from `dest` and `base`.
  result.dir = placed.string();
  result.ai_summary = ctx.summary;
  return result;
}

}  // namespace scrivane::publish_pack
