// The pieces of the endpoint that need no server: the token and the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/aes_gcm.h"
#include "shared/io_error.h"
#include "services/mcp_host/endpoint.h"

namespace scrivane::mcp_host {

Result<std::string> make_token_text() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::string bytes = TRY(random_bytes(32));
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(acc >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 63]);
  return out;
}

std::string endpoint_file_text(std::string_view token, std::string_view url) {
  nlohmann::ordered_json doc;
  doc["token"] = std::string(token);
  doc["url"] = std::string(url);
  return doc.dump(2);
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path tmp = path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), ::getpid());
  ::unlink(tmp.c_str());  // a leftover of an earlier run with this pid
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(io_error(tmp.native(), errno));
  auto failed = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(io_error(tmp.native(), err));
  };
  // The umask could only narrow 0600, but the mode is set outright before
  // the first byte of the secret goes in.
  if (::fchmod(fd, 0600) != 0) return failed(errno);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return failed(errno);
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return fail(io_error(tmp.native(), errno));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(io_error(path.native(), err));
  }
  return {};
}

}  // namespace scrivane::mcp_host
