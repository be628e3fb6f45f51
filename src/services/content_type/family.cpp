/*
 * Turns the texts of one FamilyTexts into the system and user messages for each writing operation.
 * Every method is const and works from t_, so templates of this family share the control flow here
 * and differ only in their texts and the art_style_first flag. The usual path is to choose or
 * assemble a system text, fill the request's values into the user text, and return the two as a
 * pair. Optional inputs mostly add a line when present and leave the text shorter when not; only
 * split_messages reads the database.
 */
#include "services/content_type/family.h"

#include "prompts/texts.h"
#include "shared/text.h"

namespace scrivane::content_type {
namespace {

namespace family = prompts::family;
namespace common = prompts::common;

constexpr std::size_t kBlurbExcerptChars = 4000;

}  // namespace

Messages FamilyTemplate::brainstorm_messages(const TopicRequest& request) const {
  std::string system = fill(t_.brainstorm_opening, {std::to_string(topic_count(request.count))});
  // The format text is common to the family, while the fields and closing come from the template;
  // each starts on a new line after the opening.
  for (auto line : {family::brainstorm_format(), t_.brainstorm_fields, t_.brainstorm_closing}) {
    system += "\n";
    system += line;
  }
  std::string user;
  if (auto idea = non_blank(request.idea)) user = fill(t_.idea_line, {*idea});
  else user = t_.no_idea_line;
  add_preference(user, t_.genre_line, request.genre);
  add_preference(user, t_.audience_line, request.audience);
  add_if_set(user, t_.length_line, request.length);
  add_if_set(user, t_.preference_line, request.market);
  return {system_message(std::move(system)), user_message(std::move(user))};
}

Messages FamilyTemplate::structure_messages(const OutlineRequest& request) const {
  // Exactly "single"; anything else (or nothing) asks for a series.
  const bool single = request.content_mode && *request.content_mode == "single";
  // The same flag picks the system text at the end, so the labels and the instructions always
  // describe the same mode.
  const OutlineLabels& labels = single ? t_.single : t_.series;
  std::string user = fill(family::outline_premise_line(), {labels.premise, text::trim_whitespace(request.premise)});
  add_if_set(user, t_.outline_genre_line, request.genre);
  if (auto length = non_blank(request.length)) user += fill(family::outline_length_line(), {labels.length, *length});
  // A count of 0 is treated like an absent one: 12 adds a line with the label, "12" and the unit,
  // 0 adds nothing.
  if (request.chapter_count && *request.chapter_count != 0)
    user += fill(family::outline_count_line(),
                 {labels.count, std::to_string(*request.chapter_count), labels.unit});
  return {system_message_from_text(single ? t_.structure_single_system : t_.structure_series_system),
          user_message(std::move(user))};
}

Messages FamilyTemplate::assist_messages(std::string_view action, std::string_view text,
                                         const std::optional<std::string>& instruction,
                                         const std::optional<std::string>& context) const {
  // The action must match exactly; any other string gets assist_other rather than an error.
  std::string_view system = action == "续写"   ? t_.assist_continue
                            : action == "润色" ? t_.assist_polish
                            : action == "扩写" ? t_.assist_expand
                            : action == "卡文" ? t_.assist_stuck
                                               : t_.assist_other;
  return {system_message_from_text(system),
          user_message(assist_user(t_.assist_context_label, context, t_.assist_text_label, text, instruction))};
}

Messages FamilyTemplate::chapter_messages(std::string_view context, std::string_view title,
                                          const std::optional<std::string>& instruction) const {
  return {system_message_from_text(t_.chapter_system),
          user_message(chapter_user(context, title, t_.chapter_task_titled, t_.chapter_task_untitled,
                                    t_.chapter_outline_rule, instruction))};
}

Messages FamilyTemplate::title_genre_blurb_messages(const works::Project& project,
                                                    std::string_view excerpt) const {
  // Fallback texts keep both slots of the status line filled when the project has no title or
  // genre.
  const auto title = non_blank(project.title).value_or(common::untitled());
  const auto genre = non_blank(project.genre).value_or(common::no_genre());
  std::string user = fill(t_.blurb_status, {title, genre});
  // Nothing is inserted between status, label and excerpt, so any line break must be part of the
  // texts.
  user += t_.blurb_excerpt_label;
  user += first_chars(excerpt, kBlurbExcerptChars);
  return {system_message_from_text(t_.blurb_system), user_message(std::move(user))};
}

SplitMessages FamilyTemplate::split_messages(db::SharedDb& db, const shots::StoryboardGenRequest& request,
                                             std::string_view text) const {
  std::string extra;
  if (auto instruction = non_blank(request.instruction)) extra = fill(family::split_extra_requirement(), {*instruction});
  std::string art;
  // A failed load or a missing project does not stop the split: art stays empty and the prompt
  // goes out without a style sentence.
  if (auto project = works::load_project(db, request.project_id); project && *project) {
    if (auto style = non_blank((*project)->art_style)) art = fill(t_.split_art_style, {*style});
  }
  std::string system(t_.split_system);
  // Either piece may be empty, and no separator is added. With art_style_first false, the
  // requirement comes first and the style last.
  system += t_.art_style_first ? art + extra : extra + art;
  std::string user = fill(t_.split_text_label, {text::trim_whitespace(text)});
  return {{system_message(std::move(system)), user_message(std::move(user))}, std::nullopt};
}

}  // namespace scrivane::content_type
