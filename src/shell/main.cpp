// The desktop program's entry.
#include <cstdio>
#include <cstring>

#include "shell/headless.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) return scrivane::shell::run_headless();
  }
  std::fprintf(stderr, "scrivane: the desktop window is not available in this build; run `scrivane --headless`\n");
  return 2;
}
