// Regular expressions through PCRE2 in UTF and UCP mode (\s, \d and \w take
// their Unicode meaning). Patterns may come from users or AI assistants, so
// every match runs under match, depth and heap limits: a pattern that
// backtracks without end fails the match instead of holding a worker.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shared/error.h"

namespace scrivane {

// Not for use by two threads at once: it keeps its match data.
class Regex {
 public:
  // InvalidInput with the engine's text (and the offset) when the pattern
  // does not compile.
  static Result<Regex> compile(std::string_view pattern);

  // Whether the pattern matches anywhere in `subject`; InvalidInput when a
  // limit stopped the match.
  Result<bool> search(std::string_view subject) const;

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

 private:
  struct Impl;
  explicit Regex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace scrivane
