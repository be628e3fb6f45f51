// Lower-case hexadecimal SHA-256, for stored token hashes and for checking
// files against a known digest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace scrivane {

std::string sha256_hex(std::string_view bytes);
// The digest of a file read in pieces; nothing when it cannot be read.
std::optional<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace scrivane
