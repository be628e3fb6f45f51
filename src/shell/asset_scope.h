// The media the page may load straight from disk: requests of the media
// scheme name an absolute path, and only files that the scope's globs allow,
// after links are followed, are served.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivane::shell {

inline constexpr std::string_view kMediaScheme = "scrivane-media";
inline constexpr std::string_view kMediaHost = "localhost";
// The most one range answer carries; players ask again for the rest.
inline constexpr std::uint64_t kMaxRangeBytes = 8u << 20;

// The folders of the application data folder whose media the page may load:
// videos, audio, films, character references, imported media and materials.
std::span<const std::string_view> asset_scope_globs();

// Globs over absolute paths: "*" and "?" stay inside one path component,
// "**" spans any number of components; "$APPDATA" is the data folder.
class AssetScope {
 public:
  AssetScope(const std::filesystem::path& data_dir, std::span<const std::string_view> globs);

  enum class Check { Allowed, OutOfScope, Missing };
  // Whether the file at `path` (absolute, without "." or ".." components) may
  // be served: the path must match a glob, and so must its real location,
  // inside the real folder of the same glob. `real` receives that location.
  Check check(const std::filesystem::path& path, std::filesystem::path* real = nullptr) const;

 private:
  struct Entry {
    std::filesystem::path root;         // the glob's literal leading folder
    std::vector<std::string> pattern;   // the remaining components
  };
  std::vector<Entry> entries_;
};

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};

struct RangeRequest {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  ByteRange range;
};

// A "Range" header against a file of `size` bytes. Headers that are not one
// well-formed byte range are ignored (the whole file is sent).
RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size);

// The absolute path of a media-scheme URI, or nothing when the URI is not one
// of ours or its path is unsafe (bad escapes, NUL, "." or ".." components,
// also when they arrive percent-encoded).
std::optional<std::filesystem::path> media_uri_path(std::string_view uri);

// The address of a local file in the media scheme.
std::string media_uri_for(const std::filesystem::path& absolute);

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::vector<std::pair<std::string, std::string>> headers;
  std::filesystem::path file;  // the body: `length` bytes of `file` from `offset`
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string text;  // the body of refusals and errors
};

AssetResponse handle_media_request(const AssetScope& scope, std::string_view uri,
                                   std::optional<std::string_view> range_header);

std::string media_mime_type(const std::filesystem::path& path);

}  // namespace scrivane::shell
