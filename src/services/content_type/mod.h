// Content templates: the rule set of one content type (novel, free, kids,
// course, science_video, product), which decides how every AI writing
// operation talks to the chat model, and a few capabilities other
// subsystems consult. Templates are stateless process-wide constants; the
// fixed texts they use are data files under prompts/, embedded at build time.
//
// Every message builder returns exactly two messages, system then user.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/shots/records.h"
#include "services/content_type/requests.h"
#include "database/db.h"
#include "services/ai/mod.h"
#include "services/works/project.h"
#include "shared/lifetime.h"

namespace scrivane::content_type {

using ai::ChatMessage;
using Messages = std::vector<ChatMessage>;

// Where a work's stock footage comes from; callers only test for None.
enum class FootageKind { None, Product, General };

// What a content type can do: the one table that the templates answer from
// and the page's switches are generated from. Stock footage comes from the
// product library for a type with a product card, else from the general one.
struct ContentTypeTraits {
  std::string_view id;
  bool has_story_bible, has_image_generation, has_stock_footage, has_product_card;
};

// The storyboard split prompt, and the selling-point ids the product
// template numbers in it (nothing for every other template).
struct SplitMessages {
  Messages messages;
  std::optional<std::vector<std::int64_t>> point_ids;
};

class ContentTemplate {
 public:
  virtual ~ContentTemplate() = default;

  virtual std::string_view id() const = 0;
  // Topic suggestions.
  virtual Messages brainstorm_messages(const TopicRequest& request) const = 0;
  // The outline (or script structure) in the line format that the
  // outline-to-chapters import reads back.
  virtual Messages structure_messages(const OutlineRequest& request) const = 0;
  // The writing-assistant actions "续写", "润色", "扩写", "卡文" and any other.
  virtual Messages assist_messages(std::string_view action, std::string_view text,
                                   const std::optional<std::string>& instruction,
                                   const std::optional<std::string>& context) const = 0;
  // One whole chapter.
  virtual Messages chapter_messages(std::string_view context, std::string_view title,
                                    const std::optional<std::string>& instruction) const = 0;
  // Title, genre and one-line blurb suggestion.
  virtual Messages title_genre_blurb_messages(const works::Project& project,
                                              std::string_view excerpt) const = 0;
  // The storyboard split of a chapter or a free-form request. Reads the work
  // (art style) and, for some templates, the story context; a failed read
  // only leaves its piece out.
  virtual SplitMessages split_messages(db::SharedDb& db, const shots::StoryboardGenRequest& request,
                                       std::string_view text) const = 0;

  bool has_story_bible() const { return traits().has_story_bible; }
  bool has_image_generation() const { return traits().has_image_generation; }
  FootageKind footage_kind() const;
  bool has_product_card() const { return traits().has_product_card; }

 private:
  const ContentTypeTraits& traits() const;
};

// The content types a work may have, the novel first: the one list that the
// assistants' door checks a content type against and the page offers.
SCRIVANE_PUBLISHED(CONTENT_TYPE_IDS)
inline constexpr std::string_view kContentTypeIds[] = {"novel", "science_video", "product", "course", "kids", "free"};
// In the order of kContentTypeIds.
SCRIVANE_PUBLISHED(CONTENT_TYPE_TRAITS)
inline constexpr ContentTypeTraits kContentTypeTraits[] = {
    {"novel", true, true, false, false},  {"science_video", false, true, true, false},
    {"product", false, false, true, true}, {"course", false, true, true, false},
    {"kids", true, true, false, false},   {"free", true, true, true, false},
};

// The template of a work's content type, compared byte for byte; any id
// that is not one of kContentTypeIds (the empty text included) gives the
// novel template.
const ContentTemplate& content_template_for(std::string_view content_type);

const ContentTemplate& novel_template();
const ContentTemplate& free_template();
const ContentTemplate& kids_template();
const ContentTemplate& course_template();
const ContentTemplate& science_video_template();
const ContentTemplate& product_template();

ChatMessage system_message(std::string content);
ChatMessage system_message_from_text(std::string_view content);
ChatMessage user_message(std::string content);

// The template text with each "{}" replaced, in order, by the next value.
// Other braces are left alone; a "{}" without a value stays as it is.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values);

// The trimmed value, or nothing when it is absent or blank.
std::optional<std::string_view> non_blank(const std::optional<std::string>& value);
std::optional<std::string_view> non_blank(std::string_view value);
std::optional<std::string_view> non_blank(const std::string& value);

// The line filled with the value, added when the value is not blank
// (add_preference: nor "不限").
void add_if_set(std::string& out, std::string_view line, const std::optional<std::string>& value);
void add_preference(std::string& out, std::string_view line, const std::optional<std::string>& value);

// The user message of an assist request: the context under its label (when
// given), the text under its label, then the extra requirement (when given).
std::string assist_user(std::string_view context_label, const std::optional<std::string>& context,
                        std::string_view text_label, std::string_view text,
                        const std::optional<std::string>& instruction);
// The user message of a chapter request: the story context (when given), the
// task with the title (or the untitled one), the outline rule, then the extra
// requirement (when given).
std::string chapter_user(std::string_view context, std::string_view title, std::string_view task_titled,
                         std::string_view task_untitled, std::string_view outline_rule,
                         const std::optional<std::string>& instruction);

// The first `max_chars` characters (Unicode scalar values), unmarked.
std::string_view first_chars(std::string_view text SCRIVANE_LIFETIMEBOUND, std::size_t max_chars);

// Topic count: 4 when absent, then within 1..8.
std::uint32_t topic_count(const std::optional<Count>& count);

}  // namespace scrivane::content_type
