/*
 * Builds the message pair for each writing operation of the default template. The system text
 * comes from fixed prompts, some with shared style sentences filled in, and the user text grows
 * piece by piece from the request fields that are not blank. The storyboard split alone reads the
 * database; the other builders depend on their arguments. The free template inherits these methods
 * and edits the split's result by searching for phrases, so a change to the split's wording
 * reaches it as well.
 */
#include "services/content_type/novel.h"

#include <fmt/format.h>

#include "prompts/texts.h"
#include "services/works/story_context.h"
#include "shared/text.h"

namespace scrivane::content_type {
namespace {

namespace p = prompts::novel;
namespace common = prompts::common;

// These limits apply to the manuscript text alone; labels, story context and the user's
// instruction are added outside them.
constexpr std::size_t kBlurbExcerptChars = 6000;
constexpr std::size_t kSplitTextChars = 8000;

// Actions are matched byte for byte. Continuing, polishing and expanding carry the shared style
// sentence; "卡文" and the general fallback for unknown actions do not.
std::string assist_system(std::string_view action) {
  if (action == "续写") return fill(p::assist_continue(), {p::style_sentence()});
  if (action == "润色") return fill(p::assist_polish(), {p::style_sentence()});
  if (action == "扩写") return fill(p::assist_expand(), {p::style_sentence()});
  if (action == "卡文") return std::string(p::assist_stuck());
  return std::string(p::assist_other());
}

}  // namespace

Messages NovelTemplate::brainstorm_messages(const TopicRequest& request) const {
  const std::string count = std::to_string(topic_count(request.count));
  std::string user;
  if (auto idea = non_blank(request.idea)) user = fill(p::idea_line(), {*idea});
  else user = p::no_idea_line();
  // Genre and audience treat "不限" as no preference, while length and market are added whenever
  // they are not blank.
  add_preference(user, p::genre_line(), request.genre);
  add_preference(user, p::audience_line(), request.audience);
  add_if_set(user, p::length_line(), request.length);
  add_if_set(user, p::market_line(), request.market);
  // fill uses up one value per placeholder, so the count is passed twice to appear in two places.
  // A request for 12 topics puts "8" in both.
  return {system_message(fill(p::brainstorm_system(), {count, count})), user_message(std::move(user))};
}

Messages NovelTemplate::structure_messages(const OutlineRequest& request) const {
  // The premise line is always present, even when the premise is blank; the lines after it are
  // optional.
  std::string user = fill(p::premise_line(), {text::trim_whitespace(request.premise)});
  add_if_set(user, p::outline_genre_line(), request.genre);
  add_if_set(user, p::outline_length_line(), request.length);
  add_if_set(user, p::outline_perspective_line(), request.perspective);
  add_if_set(user, p::outline_tone_line(), request.tone);
  // A chapter count of zero is treated as not given, so the model is not asked for an outline of
  // no chapters.
  if (request.chapter_count && *request.chapter_count != 0)
    user += fill(p::outline_count_line(), {std::to_string(*request.chapter_count)});
  return {system_message_from_text(p::structure_system()), user_message(std::move(user))};
}

Messages NovelTemplate::assist_messages(std::string_view action, std::string_view text,
                                        const std::optional<std::string>& instruction,
                                        const std::optional<std::string>& context) const {
  return {system_message(assist_system(action)),
          user_message(assist_user(p::assist_context_label(), context, p::assist_text_label(), text, instruction))};
}

Messages NovelTemplate::chapter_messages(std::string_view context, std::string_view title,
                                         const std::optional<std::string>& instruction) const {
  std::string user = chapter_user(context, title, p::chapter_task_titled(), p::chapter_task_untitled(),
                                  p::chapter_outline_rule(), instruction);
  // Added after chapter_user has finished, so the reminder stays the last thing in the message,
  // behind even the user's extra requirement.
  user += p::chapter_reminder();
  return {system_message(fill(p::chapter_system(), {p::style_sentence(), p::texture_block()})),
          user_message(std::move(user))};
}

Messages NovelTemplate::title_genre_blurb_messages(const works::Project& project,
                                                   std::string_view excerpt) const {
  // fill assigns values by position, so a blank title or genre needs a substitute text; leaving
  // out the title would put the genre in its place.
  const auto title = non_blank(project.title).value_or(common::untitled());
  const auto genre = non_blank(project.genre).value_or(common::no_genre());
  std::string user = fill(p::blurb_status(), {title, genre});
  user += p::blurb_excerpt_label();
  user += works::clip_text_middle(excerpt, kBlurbExcerptChars);
  return {system_message_from_text(p::blurb_system()), user_message(std::move(user))};
}

SplitMessages NovelTemplate::split_messages(db::SharedDb& db, const shots::StoryboardGenRequest& request,
                                            std::string_view text) const {
  std::string system(p::split_system());
  // Two layers are tested: whether the read succeeded, then whether the work was found. If either
  // fails, the prompt simply goes without an art style.
  if (auto project = works::load_project(db, request.project_id); project && *project) {
    if (auto style = non_blank((*project)->art_style)) system += fill(p::split_art_style(), {*style});
  }
  auto context = works::assemble_story_context(db, works::full_story_context(request.project_id, request.chapter_id));

  std::string user;
  if (context) {
    // ctx is a view into context, which must therefore stay alive until the text has been
    // appended.
    if (auto ctx = non_blank(*context)) {
      user += *ctx;
      user += "\n\n";
    }
  }
  user += p::split_text_label();
  // Only the chapter or request text is clipped; the story context before it has already been
  // added in full as assembled.
  user += works::clip_text_middle(text, kSplitTextChars);
  if (auto extra = non_blank(request.instruction)) user += fill(p::split_extra_requirement(), {*extra});
  return {{system_message(std::move(system)), user_message(std::move(user))}, std::nullopt};
}

const ContentTemplate& novel_template() {
  static const NovelTemplate kTemplate;
  return kTemplate;
}

}  // namespace scrivane::content_type
