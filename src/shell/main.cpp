// The program's entry: a launcher that links nothing heavy. A second desktop
// launch hands over to the running one before any library is loaded; then
// the mode's module (headless, or the desktop with its window toolkit) is
// loaded from beside the program and run.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/mode_entry.h"
#include "shell/single_instance.h"

namespace {

std::string program_dir() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string dir(path, static_cast<std::size_t>(n));
  const auto slash = dir.rfind('/');
  return slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
}

int run_mode(const char* module, int argc, char** argv, const scrivane::shell::ProbeOutcome& probe) {
  const std::string path = program_dir() + "/" + module;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<ModeMain>(dlsym(handle, kModeEntry));
  if (!entry) {
    std::fprintf(stderr, "%s has no entry %s\n", path.c_str(), kModeEntry);
    return 1;
  }
  return entry(argc, argv, static_cast<int>(probe.kind), probe.listen_fd);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) return run_mode("scrivane-headless.so", argc, argv, {});
  }
  auto probe = scrivane::shell::probe_single_instance();
  if (probe.kind == scrivane::shell::ProbeOutcome::Kind::HandedOver) return 0;
  return run_mode("scrivane-desktop.so", argc, argv, probe);
}
