// Shot blocks and prompt lists of the storyboard import, and the decoder of
// text files in front of them; neither parser refuses anything.
#include <cstdint>
#include <string>
#include <string_view>

#include "services/storyboard/import/import.h"

using namespace scrivane::storyboard;
using namespace scrivane::shots;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = decode_import_text(text)) {
    ImportCollector blocks, prompts, paragraphs;
    blocks.unit = "块";
    prompts.unit = paragraphs.unit = "条";
    parse_block_import(decoded->text, blocks);
    parse_prompt_import(decoded->text, PromptsSplit::Line, prompts);
    parse_prompt_import(decoded->text, PromptsSplit::Paragraph, paragraphs);
  }
  return 0;
}
