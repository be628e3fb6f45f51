// The readers of model replies: drafts, suggestions, review and
// consistency findings, and the fence cleaner in front of them.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/writing/consistency.h"
#include "services/writing/drafts.h"
#include "services/ai/json_repair.h"
#include "services/writing/review.h"

// Feeds one input to the fence cleaner and hands its result to eight reply readers, discarding
// what they return, so only a crash, an escaping exception or a sanitizer report counts as a
// finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane::ai;
  using namespace scrivane::writing;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool object : {true, false}) {
    // The flag changes how the cleaner treats the text, so both settings run on every input.
    const std::string cleaned = strip_code_fence(text, object);
    (void)setting_draft_from_reply(cleaned);
    (void)character_draft_from_reply(cleaned);
    (void)blurb_draft_from_reply(cleaned);
    (void)world_seed_from_reply(cleaned);
    (void)timeline_seed_from_reply(cleaned);
    (void)topic_suggestions_from_reply(cleaned);
    (void)deserialize_review_items(cleaned);
    (void)deserialize_conflict_items(cleaned);
  }
  return 0;
}
