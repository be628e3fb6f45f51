// The assistants' configuration files as bytes: read within a size cap,
// and written whole beside the target, then renamed over it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error.h"

namespace scrivane::mcp_host {

// The file's text; nullopt when it does not exist.
Result<std::optional<std::string>> read_config(const std::filesystem::path& path);

// The assistant never reads half a file. A file that holds a token is
// private whatever its mode was; any other keeps its mode (a new one is
// private). A link (dotfile managers keep these files elsewhere) is written
// through, not replaced.
Result<void> write_config_file(std::filesystem::path path, std::string_view bytes, bool holds_token);

// Nothing but spaces, tabs and line breaks.
bool blank_config(std::string_view text);

}  // namespace scrivane::mcp_host
