// The built front end, compressed into the program.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace scrivane::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-3f2a.js"
  std::string_view mime;
  const unsigned char* brotli;
  std::size_t brotli_size;
  std::size_t size;
};

std::span<const Asset> embedded_assets();
// The asset at a request path; "/" is the page itself.
const Asset* find_asset(std::string_view path);
std::optional<std::string> decompress(const Asset& asset);

}  // namespace scrivane::shell
