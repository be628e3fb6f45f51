/*
 * Turns a media-scheme request into a reply that describes which bytes of which file to send.
 * handle_media_request drives the chain: media_uri_path decodes the URI into an absolute path,
 * AssetScope::check tests it against the globs before and after links are resolved, and
 * parse_range picks the bytes. Each step can end in a refusal with a text body; the file itself is
 * only stat'ed here, never read. An AssetScope splits its globs once, when built, and check leaves
 * it unchanged. media_uri_for goes the other way, from path to URI.
 */
#include "shell/asset_scope.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>
#include "shared/lifetime.h"

namespace scrivane::shell {
namespace fs = std::filesystem;
namespace {

bool has_wildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// Empty components are dropped, so "/a//b/" gives "a" and "b".
std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    auto cut = s.find('/', start);
    if (cut == std::string_view::npos) cut = s.size();
    if (cut > start) out.emplace_back(s.substr(start, cut - start));
    start = cut + 1;
  }
  return out;
}

std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p.relative_path()) out.push_back(c.string());
  return out;
}

bool match_from(const std::vector<std::string>& pat, std::size_t pi, const std::vector<std::string>& parts,
                std::size_t si) {
  if (pi == pat.size()) return si == parts.size();
  if (pat[pi] == "**") {
    for (std::size_t k = si; k <= parts.size(); ++k)
      if (match_from(pat, pi + 1, parts, k)) return true;
    return false;
  }
  if (si == parts.size()) return false;
  // Flags of 0 let "*" match names that begin with a dot too.
  if (fnmatch(pat[pi].c_str(), parts[si].c_str(), 0) != 0) return false;
  return match_from(pat, pi + 1, parts, si + 1);
}

// The components of `path` below `root`, or nothing when it is not below.
std::optional<std::vector<std::string>> below(const fs::path& root, const fs::path& path) {
  // Whole components are compared, so /data/materials2 is not below /data/materials. A path equal
  // to the root yields an empty list, not nothing.
  auto r = components(root), p = components(path);
  if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
  return std::vector<std::string>(p.begin() + static_cast<std::ptrdiff_t>(r.size()), p.end());
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // An escape needs two more characters: "%4" at the end is refused, not passed through.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// A position of a byte range: any number of digits, a value past the
// largest file saturating (an end beyond the file is cut to its last byte,
// a start beyond it cannot be satisfied).
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the sum cannot wrap. Once v is kMax it stays there, whatever
    // digits follow.
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  return v;
}

std::string_view trim(std::string_view s SCRIVANE_LIFETIMEBOUND) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

AssetResponse refusal(int status, std::string text) {
  AssetResponse r;
  r.status = status;
  r.mime = "text/plain; charset=utf-8";
  r.text = std::move(text);
  return r;
}

constexpr std::string_view kAssetScope[] = {
    "$APPDATA/storyboard_videos/**/*", "$APPDATA/dev-storyboard_videos/**/*",
    "$APPDATA/storyboard_audios/**/*", "$APPDATA/dev-storyboard_audios/**/*",
    "$APPDATA/storyboard_films/**/*",  "$APPDATA/dev-storyboard_films/**/*",
    "$APPDATA/character_refs/**/*",    "$APPDATA/dev-character_refs/**/*",
    "$APPDATA/imported_media/**/*",    "$APPDATA/dev-imported_media/**/*",
    "$APPDATA/materials/**/*",         "$APPDATA/dev-materials/**/*",
};

}  // namespace

std::span<const std::string_view> asset_scope_globs() { return kAssetScope; }

AssetScope::AssetScope(const fs::path& data_dir, std::span<const std::string_view> globs) {
  for (std::string_view glob : globs) {
    std::string expanded(glob);
    if (expanded.starts_with("$APPDATA")) expanded = data_dir.string() + expanded.substr(8);
    Entry e;
    e.root = "/";
    bool literal = true;
    for (auto& part : split(expanded)) {
      if (literal && !has_wildcard(part)) {
        e.root /= part;
      } else {
        literal = false;
        e.pattern.push_back(part);
      }
    }
    entries_.push_back(std::move(e));
  }
}

AssetScope::Check AssetScope::check(const fs::path& path, fs::path* real) const {
  for (const auto& e : entries_) {
    auto rel = below(e.root, path);
    // A purely textual test, so a path that no glob names is refused without touching the disk.
    // The first entry that passes it settles the answer; later ones are not tried.
    if (!rel || !match_from(e.pattern, 0, *rel, 0)) continue;
    // Links are followed before the second test, so a link cannot lead out of its folder.
    std::error_code ec;
    // The root is resolved as well, so a data folder that is itself reached through a link still
    // lies above its files.
    fs::path real_root = fs::canonical(e.root, ec);
    if (ec) return Check::Missing;
    fs::path real_path = fs::canonical(path, ec);
    if (ec) return Check::Missing;
    auto real_rel = below(real_root, real_path);
    if (!real_rel || !match_from(e.pattern, 0, *real_rel, 0)) return Check::OutOfScope;
    if (real) *real = real_path;
    return Check::Allowed;
  }
  return Check::OutOfScope;
}

// With a size of 1000, "bytes=-200" gives 800 to 999, "bytes=900-5000" gives 900 to 999, and
// "bytes=1000-" is unsatisfiable.
RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size) {
  RangeRequest whole;
  if (!header) return whole;
  std::string_view h = trim(*header);
  if (h.size() < 6) return whole;
  std::string unit(h.substr(0, 6));
  std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
  if (unit != "bytes=") return whole;
  std::string_view range = trim(h.substr(6));
  if (range.find(',') != std::string_view::npos) return whole;  // several ranges: send it all
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view a = trim(range.substr(0, dash)), b = trim(range.substr(dash + 1));
  RangeRequest none{RangeRequest::Kind::Unsatisfiable, {}};
  if (a.empty()) {
    auto n = parse_u64(b);
    if (!n) return whole;
    if (*n == 0 || size == 0) return none;
    // A suffix longer than the file means all of it: size 1000 with "-5000" gives 0 to 999.
    return {RangeRequest::Kind::Part, {size > *n ? size - *n : 0, size - 1}};
  }
  auto start = parse_u64(a);
  if (!start) return whole;
  // Avoids wrapping below zero for an empty file, where the start test further down then fails
  // every range.
  std::uint64_t end = size == 0 ? 0 : size - 1;
  if (!b.empty()) {
    auto e = parse_u64(b);
    // Comes before the size test, so "bytes=2000-1500" on a 1000-byte file is ignored, not
    // unsatisfiable.
    if (!e || *e < *start) return whole;
    end = std::min(end, *e);
  }
  if (*start >= size) return none;
  return {RangeRequest::Kind::Part, {*start, end}};
}

std::optional<fs::path> media_uri_path(std::string_view uri) {
  std::string prefix = fmt::format("{}://{}/", kMediaScheme, kMediaHost);
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view raw = uri.substr(prefix.size() - 1);
  // Cut before decoding, so an encoded "%3F" or "%23" stays part of the file name.
  raw = raw.substr(0, raw.find_first_of("?#"));
  auto decoded = percent_decode(raw);
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  // Checked after decoding, so "%2e%2e" and "..%2f" are caught as well.
  fs::path out = "/";
  std::string_view d = *decoded;
  std::size_t start = 1;
  while (start <= d.size()) {
    auto cut = d.find('/', start);
    if (cut == std::string_view::npos) cut = d.size();
    std::string_view part = d.substr(start, cut - start);
    // An empty part comes from a double or trailing slash, or from a URI with nothing after the
    // host's slash.
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    out /= std::string(part);
    start = cut + 1;
  }
  return out;
}

std::string media_uri_for(const fs::path& absolute) {
  std::string out = fmt::format("{}://{}", kMediaScheme, kMediaHost);
  for (const auto& part : components(absolute)) {
    out += '/';
    for (unsigned char c : part) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
      else out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string media_mime_type(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".mp4", "video/mp4"},   {".m4v", "video/mp4"},    {".webm", "video/webm"}, {".mov", "video/quicktime"},
      {".mkv", "video/x-matroska"}, {".mp3", "audio/mpeg"}, {".wav", "audio/wav"}, {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},   {".ogg", "audio/ogg"},    {".oga", "audio/ogg"},   {".opus", "audio/ogg"},
      {".flac", "audio/flac"}, {".png", "image/png"},    {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
      {".webp", "image/webp"}, {".gif", "image/gif"},    {".srt", "text/plain; charset=utf-8"},
      {".ass", "text/plain; charset=utf-8"}};
  for (const auto& [e, m] : kTypes)
    if (ext == e) return std::string(m);
  return "application/octet-stream";
}

AssetResponse handle_media_request(const AssetScope& scope, std::string_view uri,
                                   std::optional<std::string_view> range_header) {
  auto path = media_uri_path(uri);
  if (!path) return refusal(403, "forbidden");
  // From here on the resolved location, the one check tested last, supplies the size, type and
  // body.
  fs::path real;
  switch (scope.check(*path, &real)) {
    case AssetScope::Check::OutOfScope: return refusal(403, "forbidden");
    case AssetScope::Check::Missing: return refusal(404, "not found");
    case AssetScope::Check::Allowed: break;
  }
  struct stat st {};
  // Folders and other non-regular files are answered like absent ones.
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refusal(404, "not found");
  auto size = static_cast<std::uint64_t>(st.st_size);

  AssetResponse r;
  r.mime = media_mime_type(real);
  r.file = real;
  r.headers = {{"Accept-Ranges", "bytes"}, {"Access-Control-Allow-Origin", "scrivane://app"}};
  RangeRequest range = parse_range(range_header, size);
  switch (range.kind) {
    case RangeRequest::Kind::Whole:
      r.status = 200;
      r.length = size;
      break;
    case RangeRequest::Kind::Part: {
      // An open-ended "bytes=0-" on a 20 MiB file is cut to 0-8388607, and Content-Range tells the
      // player where to resume. Whole-file replies are not capped. The start is below size, so the
      // sum cannot overflow.
      std::uint64_t end = std::min(range.range.end, range.range.start + kMaxRangeBytes - 1);
      r.status = 206;
      r.offset = range.range.start;
      r.length = end - range.range.start + 1;
      r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range.range.start, end, size));
      break;
    }
    case RangeRequest::Kind::Unsatisfiable: {
      AssetResponse u = refusal(416, "range not satisfiable");
      u.headers = {{"Content-Range", fmt::format("bytes */{}", size)}};
      return u;
    }
  }
  r.headers.emplace_back("Content-Length", std::to_string(r.length));
  return r;
}

}  // namespace scrivane::shell
