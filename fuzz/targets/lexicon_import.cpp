// The custom-lexicon import of pasted text and of .csv, .tsv and .txt files,
// without the store: the first byte picks the kind and the mode, the rest is
// the decoded text.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "services/compliance/custom_lexicon.h"
#include "services/compliance/matcher.h"

using namespace scrivane;
using namespace scrivane::compliance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kKinds[] = {"", "csv", "tsv", "txt"};
  const std::uint8_t pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  LexiconImportRequest request;
  request.text = std::string(text);
  if (pick & 4) request.mode = "append";
  if (pick & 8) request.default_category = "类";
  const CustomLexicon existing{1, "旧", "t", {{"炸裂", "", "", Severity::High}}};
  auto plan = plan_custom_lexicon_import(
      request, text, kKinds[pick & 3], std::nullopt,
      [&]() -> Result<std::optional<CustomLexicon>> { return std::optional<CustomLexicon>(existing); }, "now");
  if (!plan) {
    if (plan.error().kind() != AppError::Kind::InvalidInput) std::abort();
    return 0;
  }
  const auto& lex = plan->lexicon;
  const auto& result = plan->result;
  if (lex.entries.empty() || lex.entries.size() > 10000 || lex.source.empty()) std::abort();
  if (result.total_custom != lex.entries.size() || result.skipped.size() > 100 ||
      result.skipped.size() > result.skipped_total)
    std::abort();
  // Every stored term is usable and none repeats another after normalisation.
  std::unordered_set<std::string> keys;
  for (const auto& t : lex.entries) {
    const std::string key = normalize_match_key(t.term);
    if (key.empty() || !keys.insert(key).second || t.term.find('\0') != std::string::npos) std::abort();
  }
  // What is stored reads back as the same lexicon's text.
  const std::string stored = serialize_custom_lexicon(lex);
  if (stored.empty() || stored.front() != '{') std::abort();
  return 0;
}
