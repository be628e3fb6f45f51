// Codex's config.toml: the entry spliced into the user's text, so that every
// byte outside the entry's tables stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/error.h"

namespace scrivane::mcp_host {

struct CodexEntry {
  std::string command;
  std::vector<std::pair<std::string, std::string>> env;  // in this order
};

// The Codex document with the entry set to `entry` or, given none, removed;
// the bytes outside the entry's tables stay as they were, and the result is
// parsed again and compared with the intended document before it is given
// out. nullopt: there was no entry to remove.
Result<std::optional<std::string>> splice_codex_entry(std::string_view text, const CodexEntry* entry);

// Whether the text holds the entry, and the token the entry hands the
// bridge; a text that does not parse holds neither.
bool codex_integrated(std::string_view text);
std::optional<std::string> codex_entry_token(std::string_view text);

}  // namespace scrivane::mcp_host
