/*
 * Applies libav's process-wide settings through call_once, so threads arriving together wait until
 * both are set.
 */
#include "services/media/av_setup.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace scrivane::media {

void prepare_av_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kMaxAvAllocation);
  });
}

}  // namespace scrivane::media
