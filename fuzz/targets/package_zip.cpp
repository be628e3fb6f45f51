// A project package from outside: the zip container's end records, central
// directory and local headers, every codec's decoder over the entry bytes,
// and the manifest reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "services/exports/package_import.h"
#include "services/exports/package_manifest.h"
#include "services/zip/zip_container.h"

using namespace scrivane::exports;
using namespace scrivane::zip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("package", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  auto zip = ZipReader::open("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  if (!zip) return 0;
  for (const auto& entry : zip->entries()) {
    auto src = zip->open_entry(entry);
    if (!src) continue;
    // Enough to run each decoder well in; a bomb stops here.
    char buf[4096];
    for (std::size_t total = 0; total < (1u << 20);) {
      auto n = (*src)->read(buf, sizeof buf);
      if (!n || *n == 0) break;
      total += *n;
    }
  }
  (void)read_package_manifest(*zip);
  return 0;
}
