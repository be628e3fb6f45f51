// The popular-science video template ("science_video"): the paragraphs of one
// voice-over script, or a series of one-minute episodes.
#include "prompts/texts.h"
#include "services/content_type/family.h"

namespace scrivane::content_type {

const ContentTemplate& science_video_template() {
  namespace p = prompts::science_video;
  static const FamilyTemplate kTemplate([] {
    FamilyTexts t;
    t.id = "science_video";
    t.story_bible = false;
    t.footage = FootageKind::General;
    t.art_style_first = false;
    SCRIVANE_FAMILY_PROMPTS(t, p);
    return t;
  }());
  return kTemplate;
}

}  // namespace scrivane::content_type
