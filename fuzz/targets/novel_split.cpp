// A novel file as the import reads it: the decoder, the front matter and
// every splitting rule. The first byte picks the rule; with "regex" the
// first line is the user's pattern and the rest the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/exports/novel/batch_import.h"
#include "services/exports/novel/novel_split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane::exports;
  if (size == 0) return 0;
  static constexpr std::string_view kRules[] = {"chapter", "blank", "markdown", "regex"};
  std::string_view rule = kRules[data[0] % 4];
  std::string text = decode_novel_text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  (void)check_novel_text(text);
  std::optional<std::string> custom;
  if (rule == "regex") {
    auto nl = text.find('\n');
    custom = text.substr(0, nl);
    text = nl == std::string::npos ? std::string() : text.substr(nl + 1);
  }
  if (auto front = split_front_matter(text)) (void)split_novel_chapters(front->body, rule, custom);
  (void)split_novel_chapters(text, rule, custom);
  return 0;
}
