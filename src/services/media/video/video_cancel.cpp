/*
 * Names the two stop keys of shot videos and tells a fresh stop from an old one by token identity.
 * A watch notes the tokens already tripped when it is built, and trip_video_key puts a new token
 * in place of a tripped one, so a second stop is visible to watches that ignore the first.
 */
#include "services/media/video/video_cancel.h"

#include <fmt/format.h>

namespace scrivane::media {

std::string shot_video_key(std::int64_t shot_id) { return fmt::format("vid:{}", shot_id); }
std::string chapter_videos_key(std::int64_t chapter_id) { return fmt::format("vid-batch:{}", chapter_id); }

namespace {
CancelToken tripped_now(const CancelRegistry& registry, const std::string& key) {
  // Null unless the token is already tripped: a token merely registered must not be noted as
  // stale, or its later trip would be ignored.
  CancelToken token = registry.find(key);
  return is_cancelled(token) ? token : nullptr;
}
}  // namespace

void trip_video_key(CancelRegistry& registry, const std::string& key) {
  if (!is_cancelled(registry.find(key))) {
    registry.cancel(key);
    return;
  }
  // Example: a stop trips token A, a watch starts and notes A as stale, then stop is pressed
  // again. Tripping A once more would change nothing for that watch; the new token B differs from
  // A and so cancels it.
  registry.register_token(key)->store(true, std::memory_order_relaxed);
}

VideoCancelWatch::VideoCancelWatch(const CancelRegistry& registry, std::int64_t shot_id, std::int64_t chapter_id)
    : registry_(&registry),
      shot_{shot_video_key(shot_id), nullptr},
      chapter_{chapter_videos_key(chapter_id), nullptr} {
  shot_.stale = tripped_now(registry, shot_.name);
  chapter_.stale = tripped_now(registry, chapter_.name);
}

bool VideoCancelWatch::tripped(const Key& key) const {
  CancelToken token = registry_->find(key.name);
  // A token never resets, so the stale one stays tripped: only a newer one counts.
  return is_cancelled(token) && token != key.stale;
}

bool VideoCancelWatch::cancelled() const { return tripped(shot_) || tripped(chapter_); }

}  // namespace scrivane::media
