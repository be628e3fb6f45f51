/*
 * Joins the entries of a fill with the chapter's shots as they are now and writes the result
 * twice, as a Markdown page and as a CSV table. export_reshoot_list loads and checks the project,
 * chapter and destination, then builds one ReshootRow per listed shot; markdown and csv turn the
 * same rows into text. Both texts are complete before the folder is made, so a stale entry or an
 * unknown reason leaves nothing on disk.
 */
#include "services/material/reshoot.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/content_type/mod.h"
#include "services/exports/csv_cell.h"
#include "services/exports/export_folder.h"
#include "services/exports/shot_origin.h"
#include "services/product/product.h"
#include "services/product/product_store.h"
#include "services/shots/shot_rows.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "shared/file_write.h"
#include "shared/local_path.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::material {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kShownUnusable = 5;

// One line of both tables, in plain text: escaping is left to markdown and csv, since each format
// needs its own.
struct ReshootRow {
  std::uint64_t seq = 0;
  std::int64_t shot_no = 0;
  std::string visual_type, search_words, description, narration_excerpt, reason_text, hit_text, product, point;
};

std::string or_fallback(std::string text, std::string_view fallback) {
  return text.empty() ? std::string(fallback) : std::move(text);
}

// Words the reason for a reader. A reason other than the two known ones is an error, which ends
// the whole export.
Result<std::string> reason_text(const ReshootEntry& e, const std::string& hit_text) {
  if (e.reason == "unmatched") {
    if (!e.unusable.empty()) {
      std::string names;
      for (std::size_t i = 0; i < e.unusable.size() && i < kShownUnusable; ++i) {
        if (i > 0) names += "、";
        names += or_fallback(text::collapse_whitespace(e.unusable[i]), "未命名素材");
      }
      // The number is the total, not the rest: seven unusable files give five names and then " 等 7
      // 个".
      if (e.unusable.size() > kShownUnusable) names += fmt::format(" 等 {} 个", e.unusable.size());
      return fmt::format("无匹配（有候选素材但文件不可用：{}）", names);
    }
    if (e.tokens > 0) return std::string("无匹配（素材库里没有命中检索词的可用素材）");
    return std::string("无匹配（本镜没有检索词，也没有画面类型）");
  }
  if (e.reason == "low_confidence") {
    // A relaxed match is named as such even with many hits; the wording about less than half is
    // for the others.
    if (e.relaxed)
      return fmt::format("低置信度（只找到其它画面类型的素材{}）",
                         hit_text.empty() ? std::string() : fmt::format("，命中关键词 {}", hit_text));
    if (!hit_text.empty()) return fmt::format("低置信度（命中关键词 {}，不足半数）", hit_text);
    return std::string("低置信度");
  }
  return fail(AppError::invalid_input(fmt::format("补拍原因「{}」不认识（unmatched / low_confidence）", e.reason)));
}

std::string markdown(const std::vector<ReshootRow>& rows, std::string_view work_title, std::string_view chapter_title,
                     std::string_view text_stamp) {
  std::size_t unmatched = 0;
  bool wide = false;
  for (const auto& r : rows) {
    // Counts by the wording: the unmatched texts of reason_text all begin with this prefix and the
    // low-confidence ones do not, so a change of wording there must be made here too.
    if (r.reason_text.starts_with("无匹配")) ++unmatched;
    if (!text::is_blank(r.product) || !text::is_blank(r.point)) wide = true;
  }
  std::string md = fmt::format("# {} · 补拍清单\n\n", or_fallback(text::collapse_whitespace(work_title), "未命名作品"));
  md += fmt::format("- 章节：{}\n", or_fallback(text::collapse_whitespace(chapter_title), "未命名章节"));
  md += fmt::format("- 导出时间：{}\n", text_stamp);
  md += fmt::format("- 共 {} 镜：无匹配 {} 镜，低置信度 {} 镜\n\n", rows.size(), unmatched, rows.size() - unmatched);
  md += "「检索词」就是分镜的画面提示词，一键铺满按它到素材库里找素材。补拍 / 补素材后，在素材库里给新素材标上对应的"
        "画面类型与关键词，再点一次一键铺满即可。\n\n";
  if (wide)
    md += "| 序号 | 镜号 | 画面类型 | 检索词 | 画面描述 | 旁白摘要 | 原因 | 所绑商品 | 对应卖点 |\n"
          "|---|---|---|---|---|---|---|---|---|\n";
  else
    md += "| 序号 | 镜号 | 画面类型 | 检索词 | 画面描述 | 旁白摘要 | 原因 |\n|---|---|---|---|---|---|---|\n";
  for (const auto& r : rows) {
    md += fmt::format("| {} | {} | {} | {} | {} | {} | {} |", cell_or_dash(std::to_string(r.seq)),
                      cell_or_dash(std::to_string(r.shot_no)), cell_or_dash(r.visual_type),
                      cell_or_dash(r.search_words), cell_or_dash(r.description), cell_or_dash(r.narration_excerpt),
                      exports::escape_markdown_cell(r.reason_text));
    // Has to follow the same flag as the header, or the row would have seven cells under nine
    // columns.
    if (wide) md += fmt::format(" {} | {} |", cell_or_dash(r.product), cell_or_dash(r.point));
    md += "\n";
  }
  return md;
}

std::string csv(const std::vector<ReshootRow>& rows) {
  // The leading byte order mark lets spreadsheet programs recognise UTF-8. The column names stand
  // in the order of cells below, and all ten are written even without a product.
  std::string out = "\xEF\xBB\xBF序号,镜号,画面类型,检索词,画面描述,旁白摘要,原因,命中关键词,所绑商品,对应卖点\r\n";
  for (const auto& r : rows) {
    const std::string cells[] = {std::to_string(r.seq), std::to_string(r.shot_no), r.visual_type, r.search_words,
                                 r.description, r.narration_excerpt, r.reason_text, r.hit_text, r.product, r.point};
    bool first = true;
    for (const auto& c : cells) {
      if (!first) out.push_back(',');
      first = false;
      out += exports::csv_quote_cell(c);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace

nlohmann::ordered_json ReshootListResult::to_json() const { return record_json::write(*this); }

std::string cell_or_dash(std::string_view text) {
  if (text::is_blank(text)) return "—";
  return exports::escape_markdown_cell(text);
}

Result<ReshootListResult> export_reshoot_list(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                              const std::vector<ReshootEntry>& entries, std::string_view dest_dir,
                                              std::string_view folder_stamp, std::string_view text_stamp) {
  if (entries.empty()) return fail(AppError::invalid_input("没有需要补拍的镜头（本次铺满全部匹配上了）"));
  auto project = TRY(works::load_project(db, project_id));
  if (!project) return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", project_id)));
  auto chapter = TRY(works::load_chapter(db, chapter_id));
  // A chapter of another project is answered as if it did not exist.
  if (!chapter || chapter->project_id != project_id)
    return fail(AppError::not_found(fmt::format("章节 '{}' 不存在", chapter_id)));
  const fs::path dest = TRY(check_export_folder(dest_dir));

  std::optional<product::Product> bound;
  if (project->product_id && content_type::content_template_for(project->content_type).has_product_card())
    bound = TRY(product::load_product(db, *project->product_id));
  // Stays empty without a bound product, which also keeps the point lookup below from touching
  // bound.
  const std::string product_text = bound ? text::collapse_whitespace(bound->name) : std::string();

  std::vector<shots::StoryboardShot> shots;
  for (auto& s : TRY(shots::query_chapter_shots(db, chapter_id)))
    if (s.project_id == project_id) shots.push_back(std::move(s));
  std::vector<ReshootRow> rows;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const auto& shot = shots[i];
    // Walking the shots rather than the entries keeps the order of the chapter query and gives one
    // row per shot; of two entries for the same shot the first counts.
    const auto entry = std::ranges::find(entries, shot.id, &ReshootEntry::shot_id);
    if (entry == entries.end()) continue;
    ReshootRow row;
    // The position among the chapter's shots, not in this list: if only the second and fifth shots
    // are listed, the rows show 2 and 5.
    row.seq = i + 1;
    row.shot_no = shot.shot_no;
    std::tie(row.visual_type, row.search_words) = split_bracket_label(shot.visual_kind, shot.image_prompt);
    // 2 hits of 5 tokens give "2/5", and 7 of 5 would be capped to "5/5". Without tokens the text
    // stays empty and reason_text leaves the ratio out.
    if (entry->tokens > 0) row.hit_text = fmt::format("{}/{}", std::min(entry->hits, entry->tokens), entry->tokens);
    row.reason_text = TRY(reason_text(*entry, row.hit_text));
    row.description = std::string(text::trim_whitespace(shot.action));
    row.narration_excerpt = exports::one_line_excerpt(shot.narration, 40);
    row.product = product_text;
    if (shot.point_id && !product_text.empty()) {
      auto point = [&]() -> Result<std::optional<product::ProductPoint>> {
        auto conn = TRY(db.lock());
        return product::load_product_point(*conn, *shot.point_id);
      }();
      // A point that is gone, belongs to another product or cannot be read leaves the cell blank;
      // the export goes on.
      if (point && *point && (*point)->product_id == bound->id) row.point = text::collapse_whitespace((*point)->text);
    }
    rows.push_back(std::move(row));
  }
  for (const auto& e : entries)
    if (std::ranges::none_of(shots, [&](const auto& s) { return s.id == e.shot_id; }))
      return fail(AppError::not_found(
          fmt::format("分镜 '{}' 不在本章（或已删除），请重新一键铺满后再导出", e.shot_id)));

  const std::string md = markdown(rows, project->title, chapter->title, text_stamp);
  const std::string table = csv(rows);
  const fs::path folder = TRY(exports::make_unique_export_dir(
      dest, fmt::format("{}_补拍清单_{}", exports::sanitize_work_folder_name(project->title), folder_stamp)));
  for (const auto& [name, bytes] : {std::pair{"补拍清单.md", &md}, std::pair{"补拍清单.csv", &table}}) {
    if (auto written = write_file_replacing(folder / name, *bytes); !written) {
      std::error_code ec;
      // The folder was made by this call, so removing it whole takes no one else's files. The
      // removal's own error is dropped in favour of the write's.
      fs::remove_all(folder, ec);
      return fail(std::move(written).error());
    }
  }
  return ReshootListResult{folder.string(), {"补拍清单.md", "补拍清单.csv"}, rows.size()};
}

}  // namespace scrivane::material
