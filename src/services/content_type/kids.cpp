// The children's picture-book template ("kids"): pages of one book, or a
// collection of short stories.
#include "prompts/texts.h"
#include "services/content_type/family.h"

namespace scrivane::content_type {

const ContentTemplate& kids_template() {
  static const FamilyTemplate kTemplate(
      SCRIVANE_FAMILY_TEXTS(prompts::kids, {.id = "kids", .art_style_first = true}));
  return kTemplate;
}

}  // namespace scrivane::content_type
