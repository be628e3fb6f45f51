// The picture-book, course and science-video templates: one skeleton per
// operation, told apart by their texts, their capabilities and the order of
// the two sentences appended to the storyboard prompt.
#pragma once

#include "services/content_type/mod.h"

namespace scrivane::content_type {

struct OutlineLabels {
  std::string_view premise, length, count, unit;
};

struct FamilyTexts {
  std::string_view id;
  bool story_bible = false;
  FootageKind footage = FootageKind::None;
  // The art-style sentence goes before the extra requirement (else after).
  bool art_style_first = false;

  std::string_view brainstorm_opening, brainstorm_fields, brainstorm_closing;
  std::string_view idea_line, no_idea_line, genre_line, audience_line, length_line, preference_line;

  std::string_view structure_single_system, structure_series_system, outline_genre_line;
  OutlineLabels single, series;

  std::string_view assist_continue, assist_polish, assist_expand, assist_stuck, assist_other;
  std::string_view assist_context_label, assist_text_label;

  std::string_view chapter_system, chapter_task_titled, chapter_task_untitled, chapter_outline_rule;

  std::string_view blurb_system, blurb_status, blurb_excerpt_label;

  std::string_view split_system, split_art_style, split_text_label;
};

class FamilyTemplate final : public ContentTemplate {
 public:
  explicit FamilyTemplate(FamilyTexts texts) : t_(texts) {}

  std::string_view id() const override { return t_.id; }
  Messages brainstorm_messages(const TopicRequest& request) const override;
  Messages structure_messages(const OutlineRequest& request) const override;
  Messages assist_messages(std::string_view action, std::string_view text,
                           const std::optional<std::string>& instruction,
                           const std::optional<std::string>& context) const override;
  Messages chapter_messages(std::string_view context, std::string_view title,
                            const std::optional<std::string>& instruction) const override;
  Messages title_genre_blurb_messages(const services::Project& project, std::string_view excerpt) const override;
  SplitMessages split_messages(db::SharedDb& db, const StoryboardGenRequest& request,
                               std::string_view text) const override;
  bool has_story_bible() const override { return t_.story_bible; }
  bool has_image_generation() const override { return true; }
  FootageKind footage_kind() const override { return t_.footage; }
  bool has_product_card() const override { return false; }

 private:
  FamilyTexts t_;
};

}  // namespace scrivane::content_type
