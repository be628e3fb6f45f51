// Claim extraction over arbitrary text in both modes, and the verdict of
// every claim against an index built from the same text read as product data.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/compliance/matcher.h"
#include "services/fact_check/claims.h"
#include "services/fact_check/verdict.h"

using namespace scrivane::fact_check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t chars = scrivane::compliance::decode_chars(text).size();
  const FactIndex index = build_fact_index({{"参数", std::string(text)}});
  for (const bool facts : {false, true}) {
    const auto claims = extract_fact_claims(text, facts);
    for (std::size_t k = 0; k < claims.size(); ++k) {
      const auto& c = claims[k];
      if (c.start >= c.end || c.end > chars) std::abort();
      if (k && (claims[k - 1].start > c.start || (claims[k - 1].start == c.start && claims[k - 1].end > c.end)))
        std::abort();
      if (c.shape != FactClaim::Shape::Measure && c.word.empty()) std::abort();
      (void)judge_fact_claim(c, text, &index);
      (void)judge_fact_claim(c, text, nullptr);
    }
  }
  return 0;
}
