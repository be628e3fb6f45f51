// The calls the page makes of the shell itself ("window_minimize", "updater_check", ...).
#pragma once

#include <filesystem>
#include <functional>

#include "lib.h"
#include "shell/bridge.h"
#include "shell/dialogs.h"
#include "shell/opener.h"
#include "shell/updater.h"
#include "shell/window.h"

namespace scrivane::shell {

struct ShellServices {
  App& app;
  MainWindow& window;
  Dialogs& dialogs;
  Opener& opener;
  const UpdaterConfig& updater;
  std::filesystem::path program;   // what an update replaces and a restart runs
  std::function<void(int code)> exit;
  std::function<void()> restart;
};

// Registers every granted call; a granted name without a call here is a
// mistake of the build and is logged.
void register_shell_calls(ShellCalls& calls, std::span<const std::string_view> granted, ShellServices services);

}  // namespace scrivane::shell
