/*
 * Wraps one PCRE2 pattern so that callers see only results and errors. `compile` builds the code,
 * a context holding the limits and the match data, and hands all three to the Regex as one Impl.
 * `search` then reuses them for each subject, overwriting the match data although it is const.
 */
#include "shared/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

namespace scrivane {
namespace {

// Generous for any sensible heading pattern on one line, small enough that
// a runaway match ends within milliseconds.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;
constexpr std::uint32_t kHeapLimitKib = 20'000;

// A negative length means PCRE2 has no text for the code or the text did not fit the buffer; the
// bare number then stands in for it.
std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return fmt::format("PCRE2 error {}", code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_match_data* data = nullptr;
  // PCRE2's free functions accept null, so an Impl that `compile` gives up half filled is still
  // released properly.
  ~Impl() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

// The moves and the destructor are defined here because unique_ptr needs the complete Impl to
// delete it; in the header it is only declared.
Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Result<Regex> Regex::compile(std::string_view pattern) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  // MATCH_INVALID_UTF: subjects are checked text already, but a stray byte
  // must not make the match undefined.
  auto* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
  if (!compiled) return fail(AppError::invalid_input(fmt::format("{}（位置 {}）", pcre2_message(code), offset)));
  auto impl = std::make_unique<Impl>();
  impl->code = compiled;
  // JIT honours the same match limit; without JIT support the interpreter runs.
  pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
  impl->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(impl->context, kMatchLimit);
  pcre2_set_depth_limit(impl->context, kDepthLimit);
  pcre2_set_heap_limit(impl->context, kHeapLimitKib);
  impl->data = pcre2_match_data_create_from_pattern(compiled, nullptr);
  if (!impl->context || !impl->data) return fail(AppError::custom("内存不足"));
  return Regex(std::move(impl));
}

Result<bool> Regex::search(std::string_view subject) const {
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                       impl_->data, impl_->context);
  // A match gives the number of capture pairs set, so a pattern without groups returns 1; every
  // failure, no match included, is negative.
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
      rc == PCRE2_ERROR_JIT_STACKLIMIT)
    return fail(AppError::invalid_input("匹配回溯过多，超出上限（" + pcre2_message(rc) + "）"));
  return fail(AppError::custom(pcre2_message(rc)));
}

}  // namespace scrivane
