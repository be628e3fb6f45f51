// Hands work to the GTK main thread, where every window and web view call
// must run. Called on the main thread itself, the work runs at once.
#pragma once

#include <chrono>
#include <functional>

namespace scrivane::shell {

void run_on_main(std::function<void()> fn);
// Runs `fn` on the main thread after `delay`.
void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> fn);

}  // namespace scrivane::shell
