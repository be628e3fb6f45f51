/*
 * Finds a newer release, downloads its package, checks the signature and replaces the program's
 * file. Updater::check fetches the manifest, from which parse_manifest makes an UpdateInfo, or
 * nothing when no newer version is offered. Updater::download fetches the package named there and
 * returns its bytes only once verify_minisign accepts them. install_package checks no signature
 * itself, so it must be given bytes that came from download. Both transfers use http_get, which
 * blocks the calling thread and holds the whole body in memory.
 */
#include "shell/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "shared/json_depth.h"
#include "shared/lifetime.h"

namespace scrivane::shell {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxManifestBytes = 1u << 20;
constexpr std::size_t kMaxPackageBytes = 1u << 30;

// A length that is not a multiple of 4, or a character outside the alphabet (line breaks
// included), gives nullopt. Empty input gives an empty string.
std::optional<std::string> base64_decode(std::string_view in) {
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(a[i])] = i;
    return t;
  }();
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + k];
      // '=' may stand only third or fourth in the last group. For "TWE=" the values are 19, 22, 4
      // and 0, n is 0x4D6100 and pad is 1, so two bytes, "Ma", come out.
      if (c == '=' && i + 4 == in.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      v[k] = table[static_cast<unsigned char>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

// The views point into text, which must outlive them. "a\r\nb\n" gives "a" and "b": a final line
// end adds no empty line, but empty lines in between are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto cut = text.find('\n');
    std::string_view line = text.substr(0, cut);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

std::string_view trim(std::string_view s SCRIVANE_LIFETIMEBOUND) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ed25519_verify(std::string_view key, std::string_view sig, std::string_view msg) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // The result is 0 for a wrong signature and can be negative for other errors; both must refuse.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char out[64];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1 || len != 64)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(out), len);
}

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

// At most 18 digits, so the value cannot overflow 64 bits. "0" is a number, but "", "01" and "+1"
// are not.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty() || s.size() > 18 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// Splits "v1.2.3-beta.2+7" into 1, 2, 3 and the identifiers "beta" and "2"; the leading v and the
// build part are dropped.
std::optional<SemVer> parse_semver(std::string_view s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // Cut before the search for a dash, as build metadata may hold one: "1.0.0+a-b" is no
  // pre-release.
  s = s.substr(0, s.find('+'));
  SemVer v;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    std::string_view pre = s.substr(dash + 1);
    s = s.substr(0, dash);
    while (true) {
      auto dot = pre.find('.');
      std::string_view id = pre.substr(0, dot);
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = s.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(s.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    if (dot != std::string_view::npos) s.remove_prefix(dot + 1);
  }
  return v;
}

// The first differing identifier decides: "beta.2" ranks below "beta.10" because 2 < 10, though
// text order would reverse them. If one list is the start of the other, the shorter ranks lower.
int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // An empty list is a finished release: 1.0.0 ranks above 1.0.0-rc.1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    auto na = number(a[i]), nb = number(b[i]);
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;  // numeric identifiers rank lower
    } else if (a[i] != b[i]) {
      return a[i] < b[i] ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string optional_text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// curl_global_init is not thread-safe in every libcurl build, hence the single guarded call.
void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Fetch {
  std::string body;
  std::size_t limit = 0;
  bool too_big = false;
  bool started = false;
  CURL* curl = nullptr;
  const DownloadProgress* progress = nullptr;
};

size_t on_data(char* ptr, size_t size, size_t n, void* user) {
  auto* f = static_cast<Fetch*>(user);
  std::size_t len = size * n;
  // With a limit of 10 and 8 bytes held, a chunk of 2 fits and one of 3 does not. Returning 0
  // makes curl abort, and too_big tells http_get why.
  if (f->body.size() + len > f->limit) {
    f->too_big = true;
    return 0;
  }
  if (f->progress && *f->progress) {
    // The length is known once the headers are in, so it is reported at the first chunk. A
    // 500-byte body in chunks of 300 and 200 gives (500, 0), (0, 300), (0, 200).
    if (!f->started) {
      curl_off_t total = -1;
      curl_easy_getinfo(f->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
      (*f->progress)(total > 0 ? static_cast<std::uint64_t>(total) : 0, 0);
      f->started = true;
    }
    (*f->progress)(0, len);
  }
  f->body.append(ptr, len);
  return len;
}

// The body of a GET; `status` receives the HTTP status.
Outcome<std::string> http_get(const std::string& url, std::size_t limit, long timeout_secs, long& status,
                              const DownloadProgress* progress) {
  if (!updater_url_allowed(url)) return std::unexpected(fmt::format("更新地址必须使用 HTTPS：{}", url));
  curl_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("无法初始化网络请求"));
  Fetch f;
  f.limit = limit;
  f.curl = curl.get();
  f.progress = progress;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // http is listed because updater_url_allowed accepts some http addresses; a redirect may lead
  // only to https.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
  // Gives up after 60 seconds below 1 byte per second. This ends a stalled package download, which
  // has no overall time limit because download passes 0.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  if (timeout_secs > 0) curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_secs);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "scrivane-updater");
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &f);
  CURLcode rc = curl_easy_perform(curl.get());
  // Tested before rc, because the abort from on_data also arrives as a curl write error, which
  // would hide the reason.
  if (f.too_big) return std::unexpected(fmt::format("下载内容超过 {} 字节上限", limit));
  if (rc != CURLE_OK) return std::unexpected(fmt::format("网络请求失败：{}", *errbuf ? errbuf : curl_easy_strerror(rc)));
  // An HTTP error such as 404 still counts as CURLE_OK, so callers must look at status, which is
  // set only here.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  return std::move(f.body);
}

}  // namespace

// Takes the Base64 of a whole key file or of just its key line. The key line decodes to 42 bytes:
// "Ed", 8 bytes of key id and 32 of key.
Outcome<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_of_file) {
  auto file = base64_decode(trim(base64_of_file));
  if (!file) return std::unexpected(std::string("更新公钥不是有效的 Base64"));
  std::optional<std::string> raw;
  if (file->size() == 42) {
    raw = *file;  // the bare key line
  } else {
    for (auto line : lines_of(*file)) {
      line = trim(line);
      if (line.empty() || line.starts_with("untrusted comment:")) continue;
      raw = base64_decode(line);
      break;
    }
  }
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return std::unexpected(std::string("更新公钥不是 minisign 公钥"));
  return MinisignPublicKey{raw->substr(2, 8), raw->substr(10, 32)};
}

Outcome<void> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file, std::string_view data) {
  auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
    return std::unexpected(std::string("签名格式无效"));
  auto sig = base64_decode(trim(lines[1]));
  auto global = base64_decode(trim(lines[3]));
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::unexpected(std::string("签名格式无效"));
  std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return std::unexpected(std::string("签名算法不受支持"));
  // The id proves nothing; comparing it gives a clearer message than the failed signature check
  // would.
  if (sig->substr(2, 8) != key.key_id) return std::unexpected(std::string("签名不是由更新公钥对应的私钥签发的"));
  std::string signature = sig->substr(10, 64);
  std::string message;
  // Case matters: "ED" signs the 64-byte BLAKE2b digest of the data, "Ed" the data itself.
  if (alg == "ED") {
    auto digest = blake2b512(data);
    if (!digest) return std::unexpected(std::string("无法计算安装包摘要"));
    message = std::move(*digest);
  } else {
    message.assign(data);
  }
  if (!ed25519_verify(key.key, signature, message)) return std::unexpected(std::string("安装包签名校验失败"));
  // Not trimmed, because the signature covers the exact bytes of the comment, trailing spaces
  // included.
  std::string_view trusted = lines[2].substr(std::strlen("trusted comment: "));
  if (!ed25519_verify(key.key, *global, signature + std::string(trusted)))
    return std::unexpected(std::string("签名的可信注释校验失败"));
  return {};
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_semver(a), vb = parse_semver(b);
  if (!va || !vb) return std::nullopt;
  auto key = [](const SemVer& v) { return std::tuple(v.major, v.minor, v.patch); };
  if (key(*va) != key(*vb)) return key(*va) < key(*vb) ? -1 : 1;
  return compare_pre(va->pre, vb->pre);
}

bool updater_url_allowed(std::string_view url) {
  if (url.starts_with("https://")) return true;
  for (std::string_view host : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                                "http://[::1]:", "http://[::1]/"})
    if (url.starts_with(host)) return true;
  return false;
}

Outcome<std::optional<UpdateInfo>> parse_manifest(std::string_view json_text, const UpdaterConfig& config) {
  if (!json_depth_within(json_text)) return std::unexpected(std::string("更新清单不是有效的 JSON 对象"));
  auto j = nlohmann::json::parse(json_text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(std::string("更新清单不是有效的 JSON 对象"));
  std::string version = optional_text(j, "version");
  auto order = compare_versions(version, config.current_version);
  if (!order) return std::unexpected(fmt::format("更新清单的版本号无效：{}", version));
  // An equal or older version is no update. This comes before the platform lookup, so an
  // up-to-date program gets no error when its platform is missing.
  if (*order <= 0) return std::optional<UpdateInfo>{};
  auto platforms = j.find("platforms");
  const nlohmann::json* entry = nullptr;
  if (platforms != j.end() && platforms->is_object()) {
    auto it = platforms->find(config.target);
    if (it != platforms->end() && it->is_object()) entry = &*it;
  }
  if (!entry) return std::unexpected(fmt::format("更新清单中没有本平台（{}）的安装包", config.target));
  UpdateInfo info;
  info.version = version.starts_with('v') ? version.substr(1) : version;
  info.current_version = config.current_version;
  info.notes = optional_text(j, "notes");
  info.pub_date = optional_text(j, "pub_date");
  info.url = optional_text(*entry, "url");
  info.signature = optional_text(*entry, "signature");
  if (info.url.empty() || info.signature.empty())
    return std::unexpected(fmt::format("更新清单中本平台（{}）的条目缺少 url 或 signature", config.target));
  if (!updater_url_allowed(info.url)) return std::unexpected(fmt::format("安装包地址必须使用 HTTPS：{}", info.url));
  return std::optional<UpdateInfo>(std::move(info));
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

Outcome<std::optional<UpdateInfo>> Updater::check() const {
  if (config_.public_key.empty()) return std::unexpected(std::string("本程序构建时未配置更新签名公钥"));
  long status = 0;
  auto body = http_get(config_.endpoint, kMaxManifestBytes, 30, status, nullptr);
  if (!body) return std::unexpected(body.error());
  if (status == 204) return std::optional<UpdateInfo>{};
  if (status != 200) return std::unexpected(fmt::format("更新服务返回 HTTP {}", status));
  return parse_manifest(*body, config_);
}

Outcome<std::string> Updater::download(const UpdateInfo& update, const DownloadProgress& progress) const {
  // Key and signature are decoded first, so a malformed one is reported without fetching the
  // package.
  auto key = parse_minisign_public_key(config_.public_key);
  if (!key) return std::unexpected(key.error());
  auto signature = base64_decode(trim(update.signature));
  if (!signature) return std::unexpected(std::string("签名格式无效"));
  long status = 0;
  auto body = http_get(update.url, kMaxPackageBytes, 0, status, &progress);
  if (!body) return std::unexpected(body.error());
  if (status != 200) return std::unexpected(fmt::format("下载安装包失败：HTTP {}", status));
  auto verified = verify_minisign(*key, *signature, *body);
  if (!verified) return std::unexpected(verified.error());
  return body;
}

Outcome<void> install_package(const std::string& package, const fs::path& target) {
  // The temporary file is made in the target's directory because rename cannot cross file systems.
  std::string tmpl = target.string() + ".update-XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("无法写入 {}：{}", target.parent_path().string(), std::strerror(errno)));
  // err is taken by value, since close and unlink may change errno.
  auto failed = [&](int err) -> Outcome<void> {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return std::unexpected(fmt::format("无法写入 {}：{}", tmpl, std::strerror(err)));
  };
  std::size_t off = 0;
  while (off < package.size()) {
    ssize_t w = ::write(fd, package.data() + off, package.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    off += static_cast<std::size_t>(w);
  }
  // mkostemp creates the file with mode 0600, so the execute bits must be added. fsync comes
  // before rename so that target does not name contents still missing from the disk.
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) return failed(errno);
  ::close(fd);
  // rename replaces target in one step, so a program started meanwhile finds either the old file
  // or the complete new one.
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(fmt::format("无法替换 {}：{}", target.string(), std::strerror(err)));
  }
  return {};
}

// Inside an AppImage, /proc/self/exe points into the mounted image, so APPIMAGE, the path of the
// image file itself, goes first. The result is empty when the link cannot be read.
fs::path update_install_target() {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage && fs::path(appimage).is_absolute())
    return appimage;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

}  // namespace scrivane::shell
