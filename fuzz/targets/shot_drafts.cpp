// The reader of the model's storyboard reply, behind the split's fence
// cleaner as the split calls it, and on the raw text.
#include <cstdint>
#include <string>
#include <string_view>

#include "services/ai/json_repair.h"
#include "services/storyboard/split/draft_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)scrivane::storyboard::parse_shot_drafts(text);
  (void)scrivane::storyboard::parse_shot_drafts(scrivane::ai::strip_code_fence(text, /*object_expected=*/false));
  return 0;
}
