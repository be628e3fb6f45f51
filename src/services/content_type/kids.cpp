// The children's picture-book template ("kids"): pages of one book, or a
// collection of short stories.
#include "prompts/texts.h"
#include "services/content_type/family.h"

namespace scrivane::content_type {

const ContentTemplate& kids_template() {
  namespace p = prompts::kids;
  static const FamilyTemplate kTemplate([] {
    FamilyTexts t;
    t.id = "kids";
    t.story_bible = true;
    t.footage = FootageKind::None;
    t.art_style_first = true;
    SCRIVANE_FAMILY_PROMPTS(t, p);
    return t;
  }());
  return kTemplate;
}

}  // namespace scrivane::content_type
