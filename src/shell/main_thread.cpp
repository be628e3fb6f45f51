/*
 * Boxes each callable on the heap and hands it to GLib's default main context, which runs it once
 * and then frees it through the destroy notify.
 */
#include "shell/main_thread.h"

#include <glib.h>

namespace scrivane::shell {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Any other answer would run the same callable again.
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy);
}

void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                     new std::function<void()>(std::move(fn)), destroy);
}

}  // namespace scrivane::shell
