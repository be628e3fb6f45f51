// A chapter's clips, one shot after the other: every imaged shot gets an
// image-to-video clip, optionally ending on the next shot's picture. Shots
// whose current video the user supplied are skipped unless overwriting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/job_start.h"
#include "services/media/video/shot_video.h"

namespace scrivane::media {

struct ChapterVideoRequest {
  std::int64_t chapter_id = 0;
  std::string stamp;
  bool link_next = false;
  bool overwrite = false;
};

// Answers the skipped shots; single clips that fail are logged and passed
// over. A stop ("vid-batch:{chapter}") ends it before the next shot.
Result<std::vector<std::int64_t>> run_chapter_video_batch(const ServiceContext& ctx,
                                                          const ChapterVideoRequest& request);

// The batch as either door starts it: listed as the running job
// "vid:{chapter}" with its progress, stamped now, under a fresh stop (one
// pressed before this run never ends it, nor does this run's outlive it:
// every later clip of the chapter watches the key).
Result<std::vector<std::int64_t>> start_chapter_video_batch(const JobStart& start, ChapterVideoRequest request);

}  // namespace scrivane::media
