/*
 * Renders the release note of a publish pack as one Markdown string from a filled PackContext,
 * without reading the database or the disk. render_release_note calls one helper per section in a
 * fixed order, and each appends to the same string and ends its part with a blank line where
 * another section follows. Missing data is always written out: an absent cover, product, link or
 * music gets a line saying so, mostly with the reason held in the context. Text that goes into
 * table cells is escaped for Markdown, so that it can't break a row.
 */
#include "services/publish_pack/release_notes.h"

#include <algorithm>

#include <fmt/format.h>

#include "services/compliance/mod.h"
#include "services/exports/export_folder.h"
#include "shared/text.h"

namespace scrivane::publish_pack {
namespace {

using exports::escape_markdown_cell;
using exports::origin_role_label;

// The three tables are capped; the counts above them stay full.
constexpr std::size_t kShownRows = 20;

// The fallback also covers text made of whitespace only. Collapsing keeps a title with line breaks
// inside its one-line heading.
std::string collapse_or(std::string_view text, std::string_view fallback) {
  std::string out = text::collapse_whitespace(text);
  return out.empty() ? std::string(fallback) : out;
}

std::string trimmed(std::string_view text) { return std::string(text::trim_whitespace(text)); }

// Hint leaves the switch and shares the last return with any value outside the enum. Without a
// default label, compilers can warn when a new severity is not handled here.
std::string_view severity_label(compliance::Severity severity) {
  switch (severity) {
    case compliance::Severity::High: return "高";
    case compliance::Severity::Medium: return "中";
    case compliance::Severity::Hint: break;
  }
  return "提示";
}

// Built like severity_label: Found takes the return after the switch, so a new status needs its
// own case or it would read as backed by the product data.
std::string_view fact_status_label(fact_check::FactStatus status) {
  switch (status) {
    case fact_check::FactStatus::Unsupported: return "未找到依据";
    case fact_check::FactStatus::NoProduct: return "无商品资料可比对";
    case fact_check::FactStatus::Found: break;
  }
  return "资料中有对应";
}

// Claim takes the return after the switch, as would a category that has no case here.
std::string_view fact_category_label(fact_check::FactCategory category) {
  using C = fact_check::FactCategory;
  switch (category) {
    case C::Percent: return "百分比";
    case C::Quantity: return "带单位的量";
    case C::Price: return "价格 / 折扣";
    case C::Multiple: return "倍数";
    case C::Number: return "数字";
    case C::Brand: return "外文品牌 / 型号";
    case C::Claim: break;
  }
  return "检测 / 认证类说法";
}

// Shortened first and escaped afterwards, so that escape characters don't use up the limit of 60
// and the cut can't fall inside an escape.
std::string note_excerpt(std::string_view note) { return escape_markdown_cell(exports::one_line_excerpt(note, 60)); }

// COVER_FILE and CSV_FILE are the same constants the pack is written with, and the film's name
// comes from the context, so the note names the files as they lie in the folder. The cover line
// depends on `cover.path` alone; `time_text` and `reason` each belong to one branch.
void files_section(std::string& out, const PackContext& ctx) {
  out += "## 文件\n\n";
  out += fmt::format("- 成片：`{}`（本章最近一次成功生成的成片，生成于 {}）\n", ctx.film_file_name, ctx.film.updated_at);
  if (ctx.cover.path)
    out += fmt::format("- 封面：`{}`（本作品最近一次生成的封面，生成于 {}；封面按作品保存，不区分章节）\n", COVER_FILE,
                       ctx.cover.time_text);
  else
    out += fmt::format("- 封面：未生成封面（{}）\n", ctx.cover.reason);
  out += fmt::format("- 逐镜明细：`{}`（与下文「AI 参与汇总」逐镜表同一份数据）\n\n", CSV_FILE);
}

// The titles come from the product's candidates, or from the work title if the product has no
// usable one or there is no product. The list is therefore never empty, and `note` tells the
// reader which case applied.
void titles_section(std::string& out, const PackContext& ctx, const std::string& work_title) {
  std::vector<std::string> titles;
  std::string note;
  if (ctx.product) {
    for (const auto& c : ctx.product->title_candidates)
      if (auto t = next_title_candidate(c)) titles.push_back(std::move(*t));
    const std::string name = trimmed(ctx.product->name);
    if (!titles.empty()) {
      note = fmt::format("取自商品「{}」的标题候选", name);
    } else {
      titles.push_back(work_title);
      note = fmt::format("商品「{}」没有填写标题候选，取作品标题", name);
    }
  } else {
    titles.push_back(work_title);
    note = fmt::format("取作品标题（{}）", ctx.no_product_reason);
  }
  out += fmt::format("## 标题候选\n\n{}。\n\n", note);
  // Numbered after blank candidates have been dropped: "A", " ", "B" gives 1. A and 2. B, with no
  // gap.
  for (std::size_t i = 0; i < titles.size(); ++i) out += fmt::format("{}. {}\n", i + 1, titles[i]);
  out += "\n";
}

void topics_and_link(std::string& out, const PackContext& ctx) {
  out += "## 话题\n\n";
  if (ctx.product) {
    std::string joined;
    // " 新品 " and "#茶" become "#新品 #茶". If all hashtags are blank, `joined` stays empty and the
    // product counts as having none.
    for (const auto& h : ctx.product->hashtags)
      if (auto tag = normalize_hashtag(h)) joined += (joined.empty() ? "" : " ") + *tag;
    out += joined.empty() ? std::string("无（商品没有填写话题）") : joined;
    out += "\n\n";
  } else {
    out += fmt::format("无（{}）\n\n", ctx.no_product_reason);
  }
  out += "## 商品链接文本\n\n";
  if (!ctx.product) out += fmt::format("无（{}）\n\n", ctx.no_product_reason);
  else if (text::is_blank(ctx.product->link_text)) out += "无（商品没有填写链接文本）\n\n";
  else out += trimmed(ctx.product->link_text) + "\n\n";
}

// The lexicon line is taken from the chapter's report and stands for the whole section, including
// the product part.
void compliance_part(std::string& out, const PackContext& ctx) {
  const auto& lexicon = ctx.chapter_compliance.lexicon;
  out += "## 合规体检（规则式，导出时现跑，未使用 AI）\n\n";
  out += fmt::format("词库版本 {}（{}）；{}。\n\n", lexicon.version, lexicon.strict_context ? "按功效类严格语境" : "普通语境",
                     lexicon.custom_entries > 0 ? fmt::format("含自定义词 {} 条", lexicon.custom_entries)
                                                : std::string("未启用自定义词"));
  render_compliance_section(out, "本章（正文与全部分镜）", ctx.chapter_compliance);
  // This cap is the report's own and applies before the table's kShownRows, so both limits can be
  // at work at once.
  if (ctx.chapter_compliance.truncated)
    out += fmt::format("（命中超过 {} 处，体检只列出最重要的那些，计数仍是全量。）\n\n", compliance::MAX_FINDINGS);
  // Present only when a product was loaded, so a work without one gets just the chapter's section.
  if (ctx.product_compliance)
    render_compliance_section(out, "商品卡文案（标题候选、话题等）", *ctx.product_compliance);
  out += fmt::format("> {}\n\n", compliance::COMPLIANCE_DISCLAIMER);
}

void fact_part(std::string& out, const PackContext& ctx) {
  const auto& report = ctx.fact_check;
  out += "## 事实核对（规则式，导出时现跑，未使用 AI）\n\n";
  // The work type is asked first, because `report.product` is empty both for types without a
  // product card and for works whose product is missing, and the two need different wording.
  if (!ctx.product_card)
    out += "比对商品：不适用（本作品类型不使用商品卡，所有说法都无商品资料可比对）。\n\n";
  else if (report.product)
    out += fmt::format("比对商品：「{}」，资料 {} 条。\n\n", trimmed(report.product->name), report.sources);
  else
    out += "比对商品：无（作品未绑定商品或商品已删除，所有说法都无资料可比对）。\n\n";
  out += fmt::format("可核对的说法 {} 处：未找到依据 {} / 无商品资料可比对 {} / 资料中有对应 {}。\n\n", report.total_items,
                     report.summary.unsupported, report.summary.no_product, report.summary.found);
  if (!report.items.empty()) {
    // With 35 items the line above says 35, the heading says 20 and 20 rows follow. The rows keep
    // the report's order, so the heading's "未找到依据在前" rests on the report arriving sorted that way.
    const std::size_t k = std::min(report.items.size(), kShownRows);
    out += fmt::format("明细（未找到依据在前，前 {} 条）：\n\n| 状态 | 类别 | 位置 | 原文 | 资料对应 |\n|---|---|---|---|---|\n", k);
    for (std::size_t i = 0; i < k; ++i) {
      const auto& item = report.items[i];
      out += fmt::format("| {} | {} | {} | {} | {} |\n", fact_status_label(item.status),
                         fact_category_label(item.category), escape_markdown_cell(item.label),
                         escape_markdown_cell(item.matched),
                         item.basis ? escape_markdown_cell(*item.basis) : std::string("—"));
    }
    out += "\n";
  }
  out += fmt::format("> {}\n\n已知局限：\n\n", fact_check::FACT_CHECK_DISCLAIMER);
  for (std::string_view line : fact_check::FACT_CHECK_LIMITATIONS) out += fmt::format("- {}\n", line);
  out += "\n";
}

// Only the reason is escaped; the label is a fixed word.
std::string verdict_cell(const exports::Verdict& v) {
  return fmt::format("{}：{}", origin_role_label(v.role), escape_markdown_cell(v.reason));
}

// Uses the same separator as the notes column of the CSV. The result is not escaped here, so a
// caller that puts it into a table must do that.
std::string joined_notes(const std::vector<std::string>& notes) {
  std::string out;
  for (const auto& n : notes) out += (out.empty() ? "" : "；") + n;
  return out;
}

void ai_part(std::string& out, const PackContext& ctx) {
  const auto& s = ctx.summary;
  out += "## AI 参与汇总\n\n";
  out += fmt::format("{}\n\n", AI_LABEL_NOTICE);
  out += fmt::format("进入成片的镜头 {} 个，其中 {} 个至少有一类内容判定为 AI 生成。\n\n", s.film_shots, s.any_ai_shots);
  out += "| 类别 | AI 生成 | 用户提供或手动编辑 | 无 | 无法判定 |\n|---|---|---|---|---|\n";
  // Only the first entry spells out the pair type; the list's element type is deduced from it and
  // the other braces convert to it. The pointers refer to the context's summary, which outlives
  // the loop.
  for (const auto& [label, counts] : {std::pair<std::string_view, const exports::RoleCounts*>{"文案（旁白 / 对白）", &s.text},
                                      {"画面（图 / 视频）", &s.visual}, {"配音", &s.voice}})
    out += fmt::format("| {} | {} | {} | {} | {} |\n", label, counts->ai, counts->user, counts->none, counts->unknown);
  out += "\n逐镜表：\n\n| # | 镜号 | 进成片 | 文案摘要 | 文案 | 画面 | 配音 | 备注 |\n|---|---|---|---|---|---|---|---|\n";
  // Lists every shot, in the film or not, and without the kShownRows cap, so that the table agrees
  // row by row with the CSV.
  for (const auto& row : ctx.rows)
    out += fmt::format("| {} | {} | {} | {} | {} | {} | {} | {} |\n", row.index, row.shot_no, row.in_film ? "是" : "否",
                       escape_markdown_cell(row.excerpt), verdict_cell(row.text), verdict_cell(row.visual),
                       verdict_cell(row.voice), escape_markdown_cell(joined_notes(row.notes)));
  // Fixed text that explains the verdicts to the reader. Nothing links it to the code that
  // classifies the shots, so a change of those rules has to be repeated here by hand. It is
  // appended as it is, not through fmt::format, so braces would need no doubling.
  out +=
      "\n判定依据：\n\n"
      "- 文案：分镜的来源标记 `storyboard_shot.source`（ai = AI 拆分镜写入；user = 手动加镜 / 规则式脚本骨架；import = 导入；legacy = 升级前就有的镜头，迁移补填，记为无法判定）；旁白与对白都空记为「无」。\n"
      "- 画面：本镜最近一条已完成视频任务的 `media_task.provider_id`（有值 = 供应商生成）；为空时看产物文件名（`_still` 静图成片按分镜图判定、`_import` 导入、素材库目录、工程包导入目录）；没有视频看当前分镜图候选 `shot_image.source` 与 `provider_id`。\n"
      "- 配音：本镜最近一条已完成配音任务的 `media_task.provider_id`；为空时看文件名（`_import` 导入、工程包导入目录）。\n\n"
      "局限：\n\n"
      "- 判定按导出时刻的库内记录推断，不分析画面或声音本身；成片生成之后改过的镜头，判定可能与成片文件里的内容不一致（逐镜表「备注」会标出成片生成后有改动的镜头）。\n"
      "- 文案只看分镜的来源标记 source：它记录镜头是怎么建出来的（AI 拆分镜 / 手动加镜 / 导入），之后在界面里手动改文字不会改写它，所以标为 AI 生成的文案可能已被人工修改；升级到带来源标记的版本之前就有的镜头（来源标记为 legacy，由升级迁移补填）分不清是 AI 拆分镜还是手写，文案与升级时补记的分镜图都判为无法判定。\n"
      "- 导入 / 上传的图、视频、配音与素材库素材按用户提供计；如果它们本身是在别的平台用 AI 生成的，应用无从得知，请自行补充说明。\n"
      "- 静图成片（把分镜图在本机做成一段视频）不算 AI，画面来源按所用分镜图判定；判定看的是当前分镜图，静图成片之后换过图的，以当前图为准。\n"
      "- AI 生成的视频若已被删除供应商，仍按 AI 生成计，只是供应商名称查不到；工程包导入的视频 / 配音不带供应商记录，判定为无法判定。\n"
      "- 只统计进入本章成片的镜头（导出时有已完成视频的镜头）；没有视频、不在成片里的镜头仍列在逐镜表里，便于核对。\n"
      "\n";
}

void sources_part(std::string& out, const PackContext& ctx) {
  out += "## 素材来源\n\n";
  bool any = false;
  for (const auto& row : ctx.rows) {
    // Skipped shots still count in `row.index`: if only the first and third shots are in the film,
    // the list shows 第 1 镜 and 第 3 镜, matching the table above.
    if (!row.in_film) continue;
    any = true;
    out += fmt::format("- 第 {} 镜（镜号 {}）：画面 {}；配音 {}\n", row.index, row.shot_no, row.visual.reason,
                       row.voice.reason);
  }
  // Also covers a chapter that has shots but none of them in the film.
  if (!any) out += "- 无（导出时本章没有有视频的镜头）\n";
  if (ctx.bgm_file_name) out += fmt::format("- 背景音乐：`{}`（用户导入的音频文件）\n\n", *ctx.bgm_file_name);
  else out += "- 背景音乐：未设置\n\n";
}

void licence_part(std::string& out, const PackContext& ctx) {
  out += "## 授权备注\n\n";
  if (!ctx.product) {
    out += fmt::format("- 商品授权 / 资质备注：无（{}）\n", ctx.no_product_reason);
  } else if (text::is_blank(ctx.product->license_note)) {
    out += "- 商品授权 / 资质备注：无（商品没有填写）\n";
  } else {
    std::string note = trimmed(ctx.product->license_note);
    // A line break would end the list item, so each one becomes a space; a CR LF pair leaves two.
    // Trimming comes first, so breaks at the ends leave nothing behind.
    std::replace(note.begin(), note.end(), '\r', ' ');
    std::replace(note.begin(), note.end(), '\n', ' ');
    out += fmt::format("- 商品授权 / 资质备注：{}\n", note);
  }
  // Deleted library entries stay in the list with a mark, since the film still contains their
  // material.
  for (const auto& m : ctx.materials)
    out += fmt::format("- 素材库素材「{}」{}：素材库没有记录授权信息的字段，请自行核对该素材的授权\n", trimmed(m.title),
                       m.deleted ? "（条目已删除）" : "");
  if (ctx.materials.empty()) out += "- 素材库素材：成片里没有用到素材库素材\n";
}

}  // namespace

// Adds "#" only where the trimmed tag lacks one: "新品" and "#新品" both give "#新品". Whitespace inside
// the tag stays as it is. A blank tag gives nothing, so callers can skip it.
std::optional<std::string> normalize_hashtag(std::string_view tag) {
  const std::string_view t = text::trim_whitespace(tag);
  if (t.empty()) return std::nullopt;
  return t.starts_with('#') ? std::string(t) : "#" + std::string(t);
}

// Collapsing turns a candidate with line breaks into one line, which keeps it a single item of the
// numbered list.
std::optional<std::string> next_title_candidate(std::string_view candidate) {
  std::string t = text::collapse_whitespace(candidate);
  if (t.empty()) return std::nullopt;
  return t;
}

void render_compliance_section(std::string& out, std::string_view label, const compliance::ComplianceReport& report) {
  // The bracket opened here is closed only after the two optional parts below, so anything added
  // between them lands inside it.
  out += fmt::format("{}：扫描 {} 段文字、{} 字；命中 高 {} / 中 {} / 提示 {}（共 {} 处", label, report.scanned.texts,
                     report.scanned.chars, report.summary.high, report.summary.medium, report.summary.hint,
                     report.total_findings);
  if (!report.missing.empty()) out += fmt::format("，另有 {} 条「必须包含」提示", report.missing.size());
  if (report.ignored_count > 0) out += fmt::format("；{} 处已被忽略记录隐藏，不计入", report.ignored_count);
  out += "）。\n\n";
  if (!report.findings.empty()) {
    const std::size_t k = std::min(report.findings.size(), kShownRows);
    out += fmt::format("明细（按严重度排序，前 {} 条）：\n\n| 级别 | 位置 | 原文 | 词条 | 说明 |\n|---|---|---|---|---|\n", k);
    for (std::size_t i = 0; i < k; ++i) {
      const auto& f = report.findings[i];
      out += fmt::format("| {} | {} | {} | {} | {} |\n", severity_label(f.severity), escape_markdown_cell(f.label),
                         escape_markdown_cell(f.matched), escape_markdown_cell(f.term), note_excerpt(f.note));
    }
    out += "\n";
  } else if (report.missing.empty()) {
    out += fmt::format("{}。\n\n", compliance::NO_FINDINGS_NOTE);
    return;
  }
  // Capped like the table, while the summary line above gives the full number of missing texts.
  const std::size_t m = std::min(report.missing.size(), kShownRows);
  for (std::size_t i = 0; i < m; ++i) {
    const auto& miss = report.missing[i];
    out += fmt::format("- {}：未包含「{}」。{}\n", severity_label(miss.severity), escape_markdown_cell(miss.required_text),
                       note_excerpt(miss.note));
  }
  // Closes the list with a blank line; without entries the text before it has already ended with
  // one.
  if (m > 0) out += "\n";
}

// Expects a context that is completely filled, as it calculates nothing itself. The same context
// gives the same text, because the export time is passed in and no clock is read.
std::string render_release_note(const PackContext& ctx) {
  // Kept in a variable because titles_section uses it again as its fallback, so an untitled work
  // shows the same placeholder in both places.
  const std::string work_title = collapse_or(ctx.project.title, "未命名作品");
  std::string out;
  // Room for a usual note, to spare repeated regrowth; longer text still fits, as the string
  // grows.
  out.reserve(16 * 1024);
  out += fmt::format("# 发布说明：{} · {}\n\n", work_title, collapse_or(ctx.chapter_title, "未命名章节"));
  out += fmt::format("> {}\n\n", PACK_NOTICE);
  out += fmt::format("导出时间：{}\n\n", ctx.export_time);
  files_section(out, ctx);
  titles_section(out, ctx, work_title);
  topics_and_link(out, ctx);
  compliance_part(out, ctx);
  fact_part(out, ctx);
  ai_part(out, ctx);
  sources_part(out, ctx);
  licence_part(out, ctx);
  return out;
}

}  // namespace scrivane::publish_pack
