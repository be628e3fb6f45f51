// What the launcher calls in a mode's module (scrivane-headless.so,
// scrivane-desktop.so beside the program).
#pragma once

inline constexpr const char* kModeEntry = "scrivane_mode_main";

extern "C" {
// `probe_kind` and `listen_fd` are the launcher's single-instance probe
// (ProbeOutcome::Kind as an int; the headless mode ignores both).
using ModeMain = int (*)(int argc, char** argv, int probe_kind, int listen_fd);

__attribute__((visibility("default"))) int scrivane_mode_main(int argc, char** argv, int probe_kind,
                                                              int listen_fd);
}
