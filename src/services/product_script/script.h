// Rule-built promotion scripts of product works: a storyboard skeleton from
// the bound product's enabled selling points under one of three templates,
// with no AI call. The texts are plain on purpose; every note asks the writer
// to say them again in their own words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/shots/records.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::product_script {

struct TemplateInfo {
  SCRIVANE_ANSWER_RECORD(ScriptTemplate);
  std::string id, name, description;
  std::uint64_t fixed_shots = 0;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("name", name); v.field("description", description); v.field("fixed_shots", fixed_shots);
  }
};

// pain_point, carousel, promo.
std::vector<TemplateInfo> list_script_templates();

struct SkeletonShot {
  std::optional<std::int64_t> point_id;
  std::string narration, image_prompt, action, notes, visual_kind, shot_type;
};

struct ProductScriptSkeleton {
  std::string template_id;
  std::vector<shots::ShotDraft> shots;
  std::string narration_draft;  // one line per shot
  std::uint64_t point_count = 0;
};

// Reads only. The template is trimmed and compared byte for byte; with
// `point_ids` (even empty) only those enabled points stay, in the product's
// order.
Result<ProductScriptSkeleton> build_product_script_skeleton(db::SharedDb& db, std::int64_t project_id,
                                                            std::string_view template_text,
                                                            const std::optional<std::vector<std::int64_t>>& point_ids);

// {template, shots, narration_draft, point_count, existing}; writes nothing.
Result<nlohmann::ordered_json> preview_product_script(db::SharedDb& db, std::int64_t project_id,
                                                      std::int64_t chapter_id, std::string_view template_text,
                                                      const std::optional<std::vector<std::int64_t>>& point_ids);

struct SkeletonResult {
  SCRIVANE_ANSWER_RECORD(ProductScriptResult);
  std::uint64_t saved = 0;
  bool replaced = false;
  shots::ChapterArtifactSummary lost;  // zeros unless replacing
  std::string narration_draft;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("saved", saved); v.field("replaced", replaced); v.field("lost", lost); v.field("narration_draft", narration_draft);
  }
};

// The skeleton saved as the chapter's shots (source "user"), appended or in
// place of the live ones.
Result<SkeletonResult> generate_product_script(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                               std::string_view template_text,
                                               const std::optional<std::vector<std::int64_t>>& point_ids,
                                               bool replace);

// Letter-and-digit runs joined by single spaces, the first n characters, trimmed.
std::string search_keywords(std::string_view text, std::size_t n);
// Trimmed, with "。" unless it already ends in 。！？!?.…
std::string ensure_sentence_end(std::string_view text);
shots::ShotDraft draft_from_skeleton_shot(const SkeletonShot& shot);

}  // namespace scrivane::product_script
