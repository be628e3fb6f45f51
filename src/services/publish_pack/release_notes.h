// "发布说明.md", the human-readable half of a publish pack: the pack's files,
// title candidates, topics and link text, the compliance check and fact check
// run at export time, how much of each shot the records show as AI-made, and
// the material and authorisation points to verify. It only renders facts the
// pack gathered; the fixed texts are part of the format.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/compliance/report.h"
#include "services/exports/shot_origin.h"
#include "services/fact_check/mod.h"
#include "services/film/film_records.h"
#include "services/product/product.h"
#include "services/works/project.h"

namespace scrivane::publish_pack {

inline constexpr std::string_view PACK_NOTICE =
    "本清单只汇总 Scrivane 里记录的事实（标题候选、话题、商品链接文本、规则式合规体检与事实核对的结果、各镜内容的来源记录），不构成法律意见，也不代表内容可以直接发布。发布前请按最新法律法规与平台规则自行确认。";
inline constexpr std::string_view AI_LABEL_NOTICE = "各平台对 AI 生成内容可能有标注要求，请按平台规则自行确认。";
inline constexpr std::string_view COVER_FILE = "封面.png";
inline constexpr std::string_view NOTE_FILE = "发布说明.md";
inline constexpr std::string_view CSV_FILE = "分镜清单.csv";

// The work's newest cover, or why none goes into the pack.
struct PackCover {
  std::optional<std::filesystem::path> path;  // absolute; set when found
  std::string time_text;                      // found: from the name's 14 digits, else the name
  std::string reason;                         // missing: why
};

struct PackContext {
  works::Project project;
  std::string chapter_title;
  film::FilmTask film;
  std::string film_file_name;  // "成片." + extension
  std::string export_time;     // "%Y-%m-%d %H:%M:%S"
  PackCover cover;
  bool product_card = false;
  std::optional<product::Product> product;  // read only with product_card
  std::string no_product_reason;
  compliance::ComplianceReport chapter_compliance;
  std::optional<compliance::ComplianceReport> product_compliance;
  fact_check::FactCheckReport fact_check;
  std::vector<exports::ShotOriginRow> rows;
  std::vector<exports::MaterialUse> materials;
  exports::AiSummary summary;
  std::optional<std::string> bgm_file_name;
};

// UTF-8, line feeds only, no byte-order mark.
std::string render_release_note(const PackContext& ctx);
void render_compliance_section(std::string& out, std::string_view label, const compliance::ComplianceReport& report);

// One of the product's hashtags: trimmed, "#" in front; none when blank.
std::optional<std::string> normalize_hashtag(std::string_view tag);
// One of the product's title candidates with white-space runs collapsed and
// the ends trimmed; none when nothing is left.
std::optional<std::string> next_title_candidate(std::string_view candidate);

}  // namespace scrivane::publish_pack
