// The desktop program: the window framework of our own around GTK and
// WebKitGTK, started by the entry once the single-instance probe and the
// compiled configuration are done.
#pragma once

#include "shell/app_context.h"
#include "shell/single_instance.h"

namespace scrivane::shell {

// Runs the event loop until the program ends; answers the exit code.
int run_desktop(int argc, char** argv, ProbeOutcome probe, const AppContext& context);

}  // namespace scrivane::shell
