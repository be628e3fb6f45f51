// The picture-book, course and science-video templates: one skeleton per
// operation, told apart by their texts, their capabilities and the order of
// the two sentences appended to the storyboard prompt.
#pragma once

#include "services/content_type/mod.h"

namespace scrivane::content_type {

struct OutlineLabels {
  std::string_view premise, length, count, unit;
};

// Every member has an initializer, so that a template names only what it sets.
struct FamilyTexts {
  std::string_view id{};
  // The art-style sentence goes before the extra requirement (else after).
  bool art_style_first = false;

  std::string_view brainstorm_opening{}, brainstorm_fields{}, brainstorm_closing{};
  std::string_view idea_line{}, no_idea_line{}, genre_line{}, audience_line{}, length_line{}, preference_line{};

  std::string_view structure_single_system{}, structure_series_system{}, outline_genre_line{};
  OutlineLabels single{}, series{};

  std::string_view assist_continue{}, assist_polish{}, assist_expand{}, assist_stuck{}, assist_other{};
  std::string_view assist_context_label{}, assist_text_label{};

  std::string_view chapter_system{}, chapter_task_titled{}, chapter_task_untitled{}, chapter_outline_rule{};

  std::string_view blurb_system{}, blurb_status{}, blurb_excerpt_label{};

  std::string_view split_system{}, split_art_style{}, split_text_label{};
};

// The FamilyTexts written after `p` (its id and capabilities, in braces)
// with every text of the prompt group `p` (a namespace of the generated
// prompts) filled in.
#define SCRIVANE_FAMILY_TEXTS(p, ...) \
  ([](FamilyTexts t) { \
    t.brainstorm_opening = p::brainstorm_opening(); \
    t.brainstorm_fields = p::brainstorm_fields(); \
    t.brainstorm_closing = p::brainstorm_closing(); \
    t.idea_line = p::idea_line(); \
    t.no_idea_line = p::no_idea_line(); \
    t.genre_line = p::genre_line(); \
    t.audience_line = p::audience_line(); \
    t.length_line = p::length_line(); \
    t.preference_line = p::preference_line(); \
    t.structure_single_system = p::structure_single_system(); \
    t.structure_series_system = p::structure_series_system(); \
    t.outline_genre_line = p::outline_genre_line(); \
    t.single = {p::single_premise_label(), p::single_length_label(), p::single_count_label(), p::single_unit()}; \
    t.series = {p::series_premise_label(), p::series_length_label(), p::series_count_label(), p::series_unit()}; \
    t.assist_continue = p::assist_continue(); \
    t.assist_polish = p::assist_polish(); \
    t.assist_expand = p::assist_expand(); \
    t.assist_stuck = p::assist_stuck(); \
    t.assist_other = p::assist_other(); \
    t.assist_context_label = p::assist_context_label(); \
    t.assist_text_label = p::assist_text_label(); \
    t.chapter_system = p::chapter_system(); \
    t.chapter_task_titled = p::chapter_task_titled(); \
    t.chapter_task_untitled = p::chapter_task_untitled(); \
    t.chapter_outline_rule = p::chapter_outline_rule(); \
    t.blurb_system = p::blurb_system(); \
    t.blurb_status = p::blurb_status(); \
    t.blurb_excerpt_label = p::blurb_excerpt_label(); \
    t.split_system = p::split_system(); \
    t.split_art_style = p::split_art_style(); \
    t.split_text_label = p::split_text_label(); \
    return t; \
  }(FamilyTexts __VA_ARGS__))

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
  Messages title_genre_blurb_messages(const works::Project& project, std::string_view excerpt) const override;
  SplitMessages split_messages(db::SharedDb& db, const shots::StoryboardGenRequest& request,
                               std::string_view text) const override;

 private:
  FamilyTexts t_;
};

}  // namespace scrivane::content_type
