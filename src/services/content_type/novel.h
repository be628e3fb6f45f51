// The novel template (the default) and the free-form template, which reuses
// every novel prompt except the storyboard split.
#pragma once

#include "services/content_type/mod.h"

namespace scrivane::content_type {

class NovelTemplate : public ContentTemplate {
 public:
  std::string_view id() const override { return "novel"; }
  Messages brainstorm_messages(const TopicRequest& request) const override;
  Messages structure_messages(const OutlineRequest& request) const override;
  Messages assist_messages(std::string_view action, std::string_view text,
                           const std::optional<std::string>& instruction,
                           const std::optional<std::string>& context) const override;
  Messages chapter_messages(std::string_view context, std::string_view title,
                            const std::optional<std::string>& instruction) const override;
  Messages title_genre_blurb_messages(const works::Project& project, std::string_view excerpt) const override;
  SplitMessages split_messages(db::SharedDb& db, const shots::StoryboardGenRequest& request,
                               std::string_view text) const override;
};

class FreeTemplate final : public NovelTemplate {
 public:
  std::string_view id() const override { return "free"; }
  // The novel split turned into the split of a user's own request (an idea,
  // promotional or voice-over copy, or a whole script).
  SplitMessages split_messages(db::SharedDb& db, const shots::StoryboardGenRequest& request,
                               std::string_view text) const override;
};

// The free split's shot count: round(seconds / 4), halves away from zero,
// within 3..40.
std::uint32_t free_shot_count(std::uint32_t duration_secs);

}  // namespace scrivane::content_type
