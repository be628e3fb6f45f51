/*
 * Hands addresses and paths to the desktop through child processes and D-Bus, and turns failures
 * into AppError results. An address must pass url_opens_externally before anything is started.
 * Revealing a path first asks the file manager over the session bus and falls back to xdg-open on
 * the folder when that call fails. Success means that the helper started or the bus call was
 * answered, not that it did its work.
 */
#include "shell/opener.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include "shell/bridge.h"

namespace scrivane::shell {
namespace {

// Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself, so only a failure to start is
// reported, never the exit status.
Result<void> spawn(const char* program, const std::string& arg) {
  const char* argv[] = {program, arg.c_str(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, &error)) {
    std::string text = fmt::format("无法启动 {}: {}", program, error ? error->message : "?");
    g_clear_error(&error);
    return fail(AppError::custom(text));
  }
  return {};
}

// The file manager selects the item itself when it offers FileManager1.
bool show_items(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool ok = false;
  if (bus) {
    const char* uris[] = {uri, nullptr};
    // Blocks the calling thread for up to 3000 ms; the call consumes the floating GVariant.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    if (reply) {
      ok = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  g_clear_error(&error);
  g_free(uri);
  return ok;
}

}  // namespace

Result<void> SystemOpener::open_url(std::string_view url) {
  if (!url_opens_externally(url)) return fail(AppError::invalid_input(fmt::format("不允许打开的地址: {}", url)));
  return spawn("xdg-open", std::string(url));
}

Result<void> SystemOpener::reveal_item(const std::filesystem::path& path) {
  std::error_code ec;
  if (!path.is_absolute() || !std::filesystem::exists(path, ec))
    return fail(AppError::not_found(fmt::format("路径不存在: {}", path.string())));
  if (show_items(path)) return {};
  // The fallback opens /a for /a/b.txt, but /a/b itself when that is a directory.
  bool is_dir = std::filesystem::is_directory(path, ec);
  return spawn("xdg-open", (is_dir ? path : path.parent_path()).string());
}

}  // namespace scrivane::shell
