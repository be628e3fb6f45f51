// The course template ("course"): the paragraphs of one lesson script, or a
// course of lessons from easy to hard.
#include "prompts/texts.h"
#include "services/content_type/family.h"

namespace scrivane::content_type {

const ContentTemplate& course_template() {
  namespace p = prompts::course;
  static const FamilyTemplate kTemplate([] {
    FamilyTexts t;
    t.id = "course";
    t.story_bible = false;
    t.footage = FootageKind::General;
    t.art_style_first = false;
    t.brainstorm_opening = p::brainstorm_opening();
    t.brainstorm_fields = p::brainstorm_fields();
    t.brainstorm_closing = p::brainstorm_closing();
    t.idea_line = p::idea_line();
    t.no_idea_line = p::no_idea_line();
    t.genre_line = p::genre_line();
    t.audience_line = p::audience_line();
    t.length_line = p::length_line();
    t.preference_line = p::preference_line();
    t.structure_single_system = p::structure_single_system();
    t.structure_series_system = p::structure_series_system();
    t.outline_genre_line = p::outline_genre_line();
    t.single = {p::single_premise_label(), p::single_length_label(), p::single_count_label(), p::single_unit()};
    t.series = {p::series_premise_label(), p::series_length_label(), p::series_count_label(), p::series_unit()};
    t.assist_continue = p::assist_continue();
    t.assist_polish = p::assist_polish();
    t.assist_expand = p::assist_expand();
    t.assist_stuck = p::assist_stuck();
    t.assist_other = p::assist_other();
    t.assist_context_label = p::assist_context_label();
    t.assist_text_label = p::assist_text_label();
    t.chapter_system = p::chapter_system();
    t.chapter_task_titled = p::chapter_task_titled();
    t.chapter_task_untitled = p::chapter_task_untitled();
    t.chapter_outline_rule = p::chapter_outline_rule();
    t.blurb_system = p::blurb_system();
    t.blurb_status = p::blurb_status();
    t.blurb_excerpt_label = p::blurb_excerpt_label();
    t.split_system = p::split_system();
    t.split_art_style = p::split_art_style();
    t.split_text_label = p::split_text_label();
    return t;
  }());
  return kTemplate;
}

}  // namespace scrivane::content_type
