// The assistants' configuration files as bytes: read within a size cap,
// and written whole beside the target, then renamed over it, inside the
// folder held open from its check to the rename.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error.h"
#include "shared/file_fence.h"

namespace scrivane::mcp_host {

// The file's text; nullopt when it does not exist. By name: for what the
// status shows, never for what is written back.
Result<std::optional<std::string>> read_config(const std::filesystem::path& path);

// Judges where a configuration file really lies (links followed, the real
// path of the opened folder): an error refuses the file.
using ConfigJudge = std::function<Result<void>(const std::filesystem::path& real)>;

// A configuration file as it is read and written: the folder it really lies
// in, held open, and its name there. A link (dotfile managers keep these
// files elsewhere) is followed once, to where `judge` allows, and the file
// is then read and replaced in the link target's folder; the link stays.
struct HeldConfig {
  UniqueFd dir;  // none: the folder does not exist (and was not to be made)
  std::string name;
  std::filesystem::path real;  // the folder's real path and the name
};
// `make_folder`: a missing folder is made first (an assistant's own folder).
Result<HeldConfig> hold_config(const std::filesystem::path& path, const ConfigJudge& judge, bool make_folder);
Result<std::optional<std::string>> read_config(const HeldConfig& file);

// The assistant never reads half a file. A file that holds a token is
// private whatever its mode was; any other keeps its mode (a new one is
// private).
Result<void> write_config_file(const HeldConfig& file, std::string_view bytes, bool holds_token);

// Nothing but spaces, tabs and line breaks.
bool blank_config(std::string_view text);

}  // namespace scrivane::mcp_host
