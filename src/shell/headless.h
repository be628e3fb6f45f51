// Headless mode: the same set-up without window or tray, serving the embedded
// page and the command and event channel on 127.0.0.1.
#pragma once

namespace scrivane::shell {

// Runs until SIGINT or SIGTERM; answers the process exit code.
int run_headless();

}  // namespace scrivane::shell
