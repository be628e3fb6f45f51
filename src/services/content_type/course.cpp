// The course template ("course"): the paragraphs of one lesson script, or a
// course of lessons from easy to hard.
#include "prompts/texts.h"
#include "services/content_type/family.h"

namespace scrivane::content_type {

const ContentTemplate& course_template() {
  static const FamilyTemplate kTemplate(
      SCRIVANE_FAMILY_TEXTS(prompts::course, {.id = "course"}));
  return kTemplate;
}

}  // namespace scrivane::content_type
