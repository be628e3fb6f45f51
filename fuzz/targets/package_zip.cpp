// A project package from outside: the zip container's end records, central
// directory and local headers, every codec's decoder over the entry bytes,
// and the manifest reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "services/exports/package/package_budget.h"
#include "services/exports/package/package_manifest.h"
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
  // The same archive in memory, as workbooks are read.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto in_memory = ZipReader::open_bytes(bytes);
  if (static_cast<bool>(zip) != static_cast<bool>(in_memory)) __builtin_trap();
  if (!zip) return 0;
  for (const ZipReader* reader : {&*zip, &*in_memory}) {
    for (const auto& entry : reader->entries()) {
      auto src = reader->open_entry(entry);
      if (!src) continue;
      // Enough to run each decoder well in; a bomb stops here.
      char buf[4096];
      for (std::size_t total = 0; total < (1u << 20);) {
        auto n = (*src)->read(buf, sizeof buf);
        if (!n || *n == 0) break;
        total += *n;
      }
    }
  }
  (void)read_package_manifest(*zip);
  return 0;
}
