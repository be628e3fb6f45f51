/*
 * Reduces what a variant film depends on to hashes, so that a stored fingerprint can be compared
 * with a fresh one. compute_fingerprint builds one JSON document from the settings and shots,
 * hashes it whole, and also hashes each component and each shot's parts on their own. The label
 * functions turn differences between those parts into words for the user. Media files enter by
 * content digest and not by path, so moving or renaming a file changes nothing.
 */
#include "services/film/variants/variant_fingerprint.h"

#include <cerrno>
#include <sys/stat.h>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "shared/digest.h"
#include "shared/text.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Part of the hashed document, so raising it changes every overall hash even when the film's
// inputs are the same.
constexpr int kFingerprintVersion = 2;

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string hex(const unsigned char* d, unsigned n) {
  std::string out;
  for (unsigned i = 0; i < n; ++i) out += fmt::format("{:02x}", d[i]);
  return out;
}

// Feeds exactly count bytes to the digest in pieces of at most 8192: 10000 bytes are read as 8192
// and then 1808. A file that ends early gives false, and the caller then drops the digest.
bool read_exact(std::FILE* f, EVP_MD_CTX* ctx, std::uint64_t count) {
  char buf[8192];
  while (count > 0) {
    std::size_t want = count < sizeof buf ? static_cast<std::size_t>(count) : sizeof buf;
    std::size_t got = std::fread(buf, 1, want, f);
    if (got == 0) {
      // A read interrupted by a signal is not the end of the file; the error flag is cleared and
      // the read repeated.
      if (std::ferror(f) && errno == EINTR) {
        std::clearerr(f);
        continue;
      }
      return false;  // short read
    }
    EVP_DigestUpdate(ctx, buf, got);
    count -= got;
  }
  return true;
}

// The first and the last MiB with the size in front, so that a large clip
// costs 2 MiB of reading whatever its length.
std::optional<std::string> sampled_digest(const fs::path& path, std::uint64_t size) {
  std::unique_ptr<std::FILE, FileClose> f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr)) return std::nullopt;
  // The prefix marks the input as a sample, keeping it apart from a plain hash of the same bytes.
  EVP_DigestUpdate(ctx.get(), "sampled:", 8);
  unsigned char le[8];
  // Writes the size lowest byte first on any machine: 258 becomes 02 01 followed by six zero
  // bytes.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(size >> (8 * i));
  EVP_DigestUpdate(ctx.get(), le, 8);
  if (!read_exact(f.get(), ctx.get(), kDigestSampleBytes)) return std::nullopt;
  // Needs size to be at least kDigestSampleBytes, or the unsigned subtraction wraps. Callers
  // sample only files larger than kWholeDigestLimit.
  if (fseeko(f.get(), static_cast<off_t>(size - kDigestSampleBytes), SEEK_SET) != 0) return std::nullopt;
  if (!read_exact(f.get(), ctx.get(), kDigestSampleBytes)) return std::nullopt;
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx.get(), d, &n);
  return hex(d, n);
}

// A path that is not set and a file that cannot be digested both become null, so a missing file
// still gives a fingerprint.
Json digest_or_null(const DigestCache& digests, const std::optional<fs::path>& path, bool whole) {
  if (!path) return nullptr;
  auto d = digests.digest(*path, whole);
  return d ? Json(*d) : Json(nullptr);
}

// Fixed text for fractions, so the hash does not depend on how a double is printed: 0.3 becomes
// "0.300000".
std::string six_decimals(double v) { return fmt::format("{:.6f}", v); }

// The keys must match those compute_fingerprint writes into parts. The order of the shot table is
// also the order in which changes are listed.
struct Label {
  std::string_view key, label;
};
constexpr Label kComponentLabels[] = {
    {"fit", "画幅放法（全局设置）"},
    {"subtitle", "字幕开关 / 样式"},
    {"transition", "转场"},
    {"bgm", "背景音乐（文件内容或音量）"},
};
constexpr Label kShotLabels[] = {
    {"visual", "画面"},
    {"audio", "配音"},
    {"text", "字幕文字"},
    {"type", "景别（无配音时决定时长）"},
};

}  // namespace

namespace {

struct FileStamp {
  std::int64_t mtime = 0;  // nanoseconds since the epoch; 0 before it
  std::uint64_t size = 0;
};

// Nothing for a folder (a link to one included) or a missing file.
std::optional<FileStamp> stamp_of(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  // Whole seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
  if (st.st_mtim.tv_sec >= 0) stamp.mtime = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return stamp;
}

std::optional<std::string> digest_of(const fs::path& path, std::uint64_t size, bool whole) {
  return whole ? sha256_file_hex(path) : sampled_digest(path, size);
}

}  // namespace

std::optional<std::string> file_content_digest(const fs::path& path, bool whole_content) {
  auto stamp = stamp_of(path);
  if (!stamp) return std::nullopt;
  return digest_of(path, stamp->size, whole_content || stamp->size <= kWholeDigestLimit);
}

std::optional<std::string> DigestCache::digest(const fs::path& path, bool whole_content) const {
  auto stamp = stamp_of(path);
  if (!stamp) return std::nullopt;
  const bool whole = whole_content || stamp->size <= kWholeDigestLimit;
  // A changed time or size makes a new key, so an edited file is digested again. The mode belongs
  // to the key because whole and sampled digests of one file differ.
  Key key{path.string(), stamp->mtime, stamp->size, whole};
  {
    std::lock_guard lock(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  }
  // Runs without the lock, so reading a large file does not hold up other threads. Two threads may
  // digest the same file at once; emplace then keeps the first entry. Failures are not stored and
  // are tried again next time.
  auto digest = digest_of(path, stamp->size, whole);
  if (!digest) return std::nullopt;
  std::lock_guard lock(mu_);
  // Empties the whole cache at the limit; entries are only a shortcut and are computed again when
  // needed.
  if (entries_.size() >= kDigestCacheLimit) entries_.clear();
  entries_.emplace(std::move(key), *digest);
  return digest;
}

std::string fingerprint_json_text(const Json& value) {
  try {
    // The strict handler throws on text that is not valid UTF-8. Object keys are written in sorted
    // order, so the order in which members are set does not affect a hash.
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return {};  // a value that cannot be written is hashed as the empty text
  }
}

std::string component_hash(const Json& value) {
  // Keeps 12 hex digits, 48 bits, which is enough to tell an old part from a new one and keeps the
  // stored text short.
  return sha256_hex(fingerprint_json_text(value)).substr(0, 12);
}

std::string Fingerprint::stored_text() const {
  return fingerprint_json_text(Json{{"all", all}, {"parts", parts}, {"v", kFingerprintVersion}});
}

Fingerprint compute_fingerprint(const FingerprintInputs& in, const DigestCache& digests) {
  const bool burn = in.subtitle_style.has_value();
  Json doc = Json::object();
  doc["v"] = kFingerprintVersion;
  doc["fit"] = in.crop ? "crop" : "blur";
  doc["subtitle"] = burn ? Json(*in.subtitle_style) : Json(nullptr);
  // With a single shot or a hard cut the transition is null, so changing its length then leaves
  // the fingerprint as it was.
  doc["transition"] = in.shots.size() > 1 && in.transition_name != "none"
                          ? Json::array({in.transition_name, six_decimals(in.transition_secs)})
                          : Json(nullptr);
  // Music is digested whole whatever its size, while pictures and dubbing may be sampled.
  doc["bgm"] = in.bgm_file ? Json::array({digest_or_null(digests, in.bgm_file, true), six_decimals(in.bgm_volume)})
                           : Json(nullptr);

  Json shots = Json::array();
  Json shot_parts = Json::array();
  for (const auto& s : in.shots) {
    Json shot = Json::object();
    shot["visual"] = Json::array({s.still ? "still" : "video", digest_or_null(digests, s.picture, false)});
    shot["audio"] = s.dubbing ? Json::array({"tts", digest_or_null(digests, s.dubbing, false)}) : Json(nullptr);
    // The shot type counts only without dubbing, so editing it on a dubbed shot changes nothing.
    shot["shot_type"] = s.dubbing ? Json(nullptr) : Json(s.shot_type);
    if (burn) {
      auto dialogue = text::trim_whitespace(s.dialogue);
      // Dialogue wins over narration, both trimmed. Without burnt subtitles the text is null, and
      // editing it does not affect the fingerprint.
      shot["text"] = std::string(dialogue.empty() ? text::trim_whitespace(s.narration) : dialogue);
    } else {
      shot["text"] = nullptr;
    }
    // The id appears only in the parts, where it identifies the shot. It is absent from the hashed
    // document, so the same shots under new ids give the same overall hash, while their order does
    // matter.
    shot_parts.push_back(Json{{"id", s.id},
                              {"visual", component_hash(shot["visual"])},
                              {"audio", component_hash(shot["audio"])},
                              {"text", component_hash(shot["text"])},
                              {"type", component_hash(shot["shot_type"])}});
    shots.push_back(std::move(shot));
  }
  doc["shots"] = std::move(shots);

  Fingerprint fp;
  fp.all = sha256_hex(fingerprint_json_text(doc));
  fp.parts = Json::object();
  for (const char* key : {"fit", "subtitle", "transition", "bgm"}) fp.parts[key] = component_hash(doc[key]);
  fp.parts["shots"] = std::move(shot_parts);
  return fp;
}

// Accepts any JSON, such as null or an object without shots, and answers an empty list for it.
std::vector<Json> stored_shot_parts(const Json& parts) {
  if (!parts.is_object()) return {};
  auto it = parts.find("shots");
  if (it == parts.end() || !it->is_array()) return {};
  return std::vector<Json>(it->begin(), it->end());
}

// An unknown key is returned as it came, so the result may view the caller's own string and must
// not outlive it.
std::string_view component_label(std::string_view key) {
  for (const auto& l : kComponentLabels)
    if (l.key == key) return l.label;
  return key;
}

std::vector<std::string> shot_change_labels(const Json& old_shot, const Json& new_shot, bool subtitle_changed) {
  const std::string null_hash = component_hash(nullptr);
  auto member = [](const Json& o, std::string_view key) -> const Json* {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
  };
  std::vector<std::string> out;
  for (const auto& l : kShotLabels) {
    const Json* a = member(old_shot, l.key);
    const Json* b = member(new_shot, l.key);
    // A member found on one side only counts as a change; one missing on both sides does not.
    bool differs = (a == nullptr) != (b == nullptr) || (a && *a != *b);
    if (!differs) continue;
    // Switching subtitles on or off turns every shot's text hash from or to that of null. The
    // subtitle component already reports this, so it is not repeated for each shot; a change
    // between two real texts is still listed.
    if (l.key == "text" && subtitle_changed && ((a && *a == null_hash) || (b && *b == null_hash))) continue;
    out.emplace_back(l.label);
  }
  return out;
}

}  // namespace scrivane::film
