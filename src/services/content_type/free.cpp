/*
 * Turns the novel storyboard split into one for a user's own request by editing finished messages
 * instead of building new ones. The novel split runs first, database reads included; then phrases
 * in its system and user messages are swapped by role, with a shot count worked out from the
 * requested duration when there is one.
 */
#include <algorithm>
#include <cmath>

#include "prompts/texts.h"
#include "services/content_type/novel.h"

namespace scrivane::content_type {
namespace {

namespace p = prompts::free;

constexpr std::uint32_t kMinShots = 3;
constexpr std::uint32_t kMaxShots = 40;

// A phrase that is not found leaves the text unchanged and reports nothing, so the phrases
// searched for must match the novel prompt's wording exactly.
void replace_first(std::string& text, std::string_view from, std::string_view to) {
  if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

std::uint32_t free_shot_count(std::uint32_t duration_secs) {
  const long shots = std::lround(static_cast<double>(duration_secs) * 0.25);
  // For example, 60 seconds gives 15 shots, 5 seconds rounds to 1 and is raised to 3, and 200
  // seconds gives 50, cut to 40.
  return static_cast<std::uint32_t>(std::clamp<long>(shots, kMinShots, kMaxShots));
}

SplitMessages FreeTemplate::split_messages(db::SharedDb& db, const shots::StoryboardGenRequest& request,
                                           std::string_view text) const {
  SplitMessages split = NovelTemplate::split_messages(db, request, text);
  std::string count_sentence;
  // A duration of zero is treated like an absent one.
  if (request.duration_secs && *request.duration_secs != 0) {
    count_sentence = fill(p::count_by_duration(), {std::to_string(*request.duration_secs),
                                                   std::to_string(free_shot_count(*request.duration_secs))});
  } else {
    count_sentence = p::count_by_content();
  }
  for (auto& message : split.messages) {
    if (message.role == "system") {
      replace_first(message.content, p::task_original(), p::task_replacement());
      replace_first(message.content, p::count_original(), count_sentence);
      message.content += p::supplement();
    } else if (message.role == "user") {
      replace_first(message.content, p::text_label_original(), p::text_label_replacement());
    }
  }
  return split;
}

const ContentTemplate& free_template() {
  static const FreeTemplate kTemplate;
  return kTemplate;
}

}  // namespace scrivane::content_type
