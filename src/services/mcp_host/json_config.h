// The JSON configuration files (Claude Code, Claude Desktop, Cursor): the
// entry under "mcpServers", the rest of the user's document kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/mcp_host/codex_config.h"
#include "shared/error.h"

namespace scrivane::mcp_host {

// Whether the text holds the entry, and the token the entry hands the
// bridge; a text that does not parse holds neither.
bool json_integrated(std::string_view text);
std::optional<std::string> json_entry_token(std::string_view text);

// The file's whole new text (from `text`, the file's, nullopt when it does
// not exist) with the entry set; a missing or blank file is an empty
// document. A top level or "mcpServers" that is not an object is refused
// rather than replaced; refusals name `path`.
Result<std::string> json_with_entry(const std::optional<std::string>& text, const std::filesystem::path& path,
                                    const CodexEntry& entry);
// The new text without the entry; nullopt when the file holds none.
Result<std::optional<std::string>> json_without_entry(const std::optional<std::string>& text,
                                                      const std::filesystem::path& path);

}  // namespace scrivane::mcp_host
