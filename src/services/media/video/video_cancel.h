// The cancel keys of shot videos. A single, long or resumed clip watches two
// keys: its shot's "vid:{shot}" and its chapter's "vid-batch:{chapter}". A
// watch remembers which tokens were already tripped when it began, so a stop
// pressed while no job ran (a stale trip) never stops a clip started later;
// a trip after the start, or of a token registered after it, does.
#pragma once

#include <cstdint>
#include <string>

#include "shared/cancel.h"

namespace scrivane::media {

std::string shot_video_key(std::int64_t shot_id);        // "vid:{id}"
std::string chapter_videos_key(std::int64_t chapter_id);  // "vid-batch:{id}"

// The stop of cancel_shot_video and cancel_chapter_videos. A key whose token
// is tripped already gets a fresh tripped one, so that watches that took the
// old trip as stale still see this newer one.
void trip_video_key(CancelRegistry& registry, const std::string& key);

class VideoCancelWatch {
 public:
  VideoCancelWatch(const CancelRegistry& registry, std::int64_t shot_id, std::int64_t chapter_id);
  bool cancelled() const;

 private:
  // The token under the key when the watch began, if it was tripped then.
  struct Key {
    std::string name;
    CancelToken stale;
  };
  bool tripped(const Key& key) const;

  const CancelRegistry* registry_;
  Key shot_, chapter_;
};

}  // namespace scrivane::media
