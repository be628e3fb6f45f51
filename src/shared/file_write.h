// Writing a whole file so that readers see the old bytes or the new ones,
// never a part: the bytes go to a temporary file beside the target, which is
// then renamed over it.
#pragma once

#include <filesystem>
#include <string_view>

#include "shared/error.h"

namespace scrivane {

// Io error when the temporary file cannot be written or renamed; the
// temporary file is removed on every failure.
Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

}  // namespace scrivane
