// The configuration compiled into the program: identity, the one window, the
// front end, the media the page may load, what the page may call of the
// shell, and the updater. Nothing of it is read at run time.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shared/error.h"
#include "shell/assets.h"
#include "shell/updater.h"

namespace scrivane::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0, height = 0;          // logical pixels
  int min_width = 0, min_height = 0;  // no maximum
  bool centered = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = false;  // the page draws its own caption
  bool visible = false;      // set-up restores the placement, then shows it
  bool focus = true;
  bool file_drop = false;    // files dropped on the page stay ordinary drag events
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  WindowConfig main_window;
  std::string front_end_url;  // the embedded page, or the development server
  std::string front_end_origin;
  std::span<const Asset> assets;
  std::span<const std::string_view> asset_scope;  // globs over "$APPDATA"
  std::span<const std::string_view> grants;       // the shell calls the page may make
  UpdaterConfig updater;
  std::span<const unsigned char> window_icon;     // PNG; empty when the build has none
};

inline constexpr std::string_view kFrontEndScheme = "scrivane";

// Fails when the embedded front end lacks its page.
Result<AppContext> generate_app_context();

}  // namespace scrivane::shell
