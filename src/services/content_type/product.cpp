// The product template ("product"): spoken selling scripts for short
// vertical videos, one product script per chapter. Topics, outlines,
// assistance, chapters and blurbs share the family skeleton of the picture
// book, course and science-video templates; the storyboard split is its own,
// for real footage, and carries the bound product's numbered selling points.
#include "prompts/texts.h"
#include "services/content_type/family.h"
#include "services/content_type/product_facts.h"
#include "shared/text.h"

namespace scrivane::content_type {
namespace {

// The family skeleton's texts from the product prompts. The skeleton's split
// is never used here, so its art-style sentence stays empty.
namespace product_texts {
using namespace prompts::product;
inline std::string_view split_art_style() { return {}; }
}  // namespace product_texts

class ProductTemplate final : public ContentTemplate {
 public:
  ProductTemplate() : family_(SCRIVANE_FAMILY_TEXTS(product_texts, {.id = "product"})) {}

  std::string_view id() const override { return "product"; }
  Messages brainstorm_messages(const TopicRequest& request) const override {
    return family_.brainstorm_messages(request);
  }
  Messages structure_messages(const OutlineRequest& request) const override {
    return family_.structure_messages(request);
  }
  Messages assist_messages(std::string_view action, std::string_view text,
                           const std::optional<std::string>& instruction,
                           const std::optional<std::string>& context) const override {
    return family_.assist_messages(action, text, instruction, context);
  }
  Messages chapter_messages(std::string_view context, std::string_view title,
                            const std::optional<std::string>& instruction) const override {
    return family_.chapter_messages(context, title, instruction);
  }
  Messages title_genre_blurb_messages(const works::Project& project, std::string_view excerpt) const override {
    return family_.title_genre_blurb_messages(project, excerpt);
  }
  SplitMessages split_messages(db::SharedDb& db, const shots::StoryboardGenRequest& request,
                               std::string_view text) const override;

 private:
  FamilyTemplate family_;
};

// Real footage, not generated pictures: no story context, art style or
// clipping. With a bound product the n-th numbered point is the n-th id.
SplitMessages ProductTemplate::split_messages(db::SharedDb& db, const shots::StoryboardGenRequest& request,
                                              std::string_view text) const {
  std::string system(prompts::product::split_system());
  if (auto instruction = non_blank(request.instruction))
    system += fill(prompts::family::split_extra_requirement(), {*instruction});
  SplitMessages split{{system_message(std::move(system)),
                       user_message(fill(prompts::product::split_text_label(), {text::trim_whitespace(text)}))},
                      std::nullopt};
  if (auto bound = load_bound_product(db, request.project_id)) {
    inject_product_facts(split.messages, *bound, true);
    std::vector<std::int64_t> ids;
    ids.reserve(bound->points.size());
    for (const auto& point : bound->points) ids.push_back(point.id);
    split.point_ids = std::move(ids);
  }
  return split;
}

}  // namespace

const ContentTemplate& product_template() {
  static const ProductTemplate kTemplate;
  return kTemplate;
}

}  // namespace scrivane::content_type
