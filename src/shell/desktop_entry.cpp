// The desktop mode's entry: the configuration built on a thread with a large
// stack, then the window framework.
#include <pthread.h>

#include <cstdio>
#include <optional>

#include "shell/app_context.h"
#include "shell/desktop.h"
#include "shared/allocator.h"
#include "shell/mode_entry.h"
#include "shell/single_instance.h"

namespace {

// 8 * 1024 * 1024 is 8388608 bytes, the 8MiB that the failure message below names; change both
// together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Carries the result out of the thread; the optional is empty until build_context has stored one.
struct ContextBuild {
  std::optional<scrivane::Result<scrivane::shell::AppContext>> result;
};

// `data` points to a ContextBuild on the starting thread's stack, which stays valid because that
// thread joins this one before going on.
void* build_context(void* data) {
  static_cast<ContextBuild*>(data)->result = scrivane::shell::generate_app_context();
  return nullptr;
}

}  // namespace

int scrivane_mode_main(int argc, char** argv, int probe_kind, int listen_fd) {
  scrivane::tune_allocator();
  scrivane::shell::ProbeOutcome probe;
  probe.kind = static_cast<scrivane::shell::ProbeOutcome::Kind>(probe_kind);
  probe.listen_fd = listen_fd;

  ContextBuild build;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
      pthread_create(&thread, &attr, build_context, &build) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return 101;
  }
  pthread_attr_destroy(&attr);
  // Only after the join is build.result complete and free to be read without a lock.
  pthread_join(thread, nullptr);
  if (!build.result || !*build.result) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                 build.result ? build.result->error().display().c_str() : "?");
    return 101;
  }
  return scrivane::shell::run_desktop(argc, argv, probe, **build.result);
}
