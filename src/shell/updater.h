// The updater: a static JSON manifest names the newest version and, per
// platform, a package URL with its minisign signature; a package is only
// accepted when the signature verifies against the public key compiled into
// the program.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace scrivane::shell {

struct UpdaterConfig {
  std::string endpoint;         // the manifest's URL
  std::string public_key;       // Base64 of the minisign public-key file
  std::string current_version;  // "1.1.0"
  std::string target;           // the manifest's platform key, "linux-x86_64"
};

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // Base64 of the .minisig file
};

// Errors are texts the page shows as they are.
template <class T>
using Outcome = std::expected<T, std::string>;

struct MinisignPublicKey {
  std::string key_id;  // 8 bytes
  std::string key;     // 32-byte Ed25519 public key
};

Outcome<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_of_file);
// `signature_file` is the text of the .minisig file (both the legacy and the
// pre-hashed form are read); the trusted comment's signature is checked too.
Outcome<void> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file, std::string_view data);

// Semantic-version precedence; nothing when either side is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The update that a manifest offers to this program, or nothing when it offers
// no newer version.
Outcome<std::optional<UpdateInfo>> parse_manifest(std::string_view json_text, const UpdaterConfig& config);

// HTTPS only; plain http only to the loopback address.
bool updater_url_allowed(std::string_view url);

// Called with the total length (0 when unknown) once, then with every chunk's length.
using DownloadProgress = std::function<void(std::uint64_t total, std::uint64_t chunk)>;

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  Outcome<std::optional<UpdateInfo>> check() const;
  // The package's bytes, verified; a package that fails verification is refused.
  Outcome<std::string> download(const UpdateInfo& update, const DownloadProgress& progress) const;

 private:
  UpdaterConfig config_;
};

// Replaces `target` with the package (written beside it and renamed over it),
// keeping it executable.
Outcome<void> install_package(const std::string& package, const std::filesystem::path& target);

// The file an update replaces: the AppImage when running from one, else the
// program's own executable.
std::filesystem::path update_install_target();

}  // namespace scrivane::shell
