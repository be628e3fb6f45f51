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
    SCRIVANE_FAMILY_PROMPTS(t, p);
    return t;
  }());
  return kTemplate;
}

}  // namespace scrivane::content_type
