// The popular-science video template ("science_video"): the paragraphs of one
// voice-over script, or a series of one-minute episodes.
#include "prompts/texts.h"
#include "services/content_type/family.h"

namespace scrivane::content_type {

const ContentTemplate& science_video_template() {
  static const FamilyTemplate kTemplate(
      SCRIVANE_FAMILY_TEXTS(prompts::science_video, {.id = "science_video"}));
  return kTemplate;
}

}  // namespace scrivane::content_type
