/*
 * Builds the AppContext from constants and build settings, stopping the compilation when either
 * updater setting is undefined. A macro chooses the development server or the embedded page as the
 * front end; in both cases the embedded assets must hold /index.html or the result is an error.
 * The spans in the result are views, so the data behind them must outlive it.
 */
#include "shell/app_context.h"

#include "shell/asset_scope.h"

#include "lib.h"

#ifndef SCRIVANE_UPDATE_ENDPOINT
#error "SCRIVANE_UPDATE_ENDPOINT is a build setting"
#endif
#ifndef SCRIVANE_UPDATER_PUBKEY
#error "SCRIVANE_UPDATER_PUBKEY is a build setting"
#endif

namespace scrivane::shell {

// Generated from icons/128x128.png.
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;

namespace {


// Everything else the page asks of the shell is refused. Not granted on
// purpose: showing, focusing, moving, resizing or destroying the window,
// developer tools, and reading images from arbitrary paths.
constexpr std::string_view kGrants[] = {
    "app_version",
    "app_data_dir",
    "window_minimize",
    "window_maximize",
    "window_toggle_maximize",
    "window_close",
    "window_hide",
    "window_start_dragging",
    "window_is_maximized",
    "dialog_open",
    "dialog_save",
    "dialog_message",
    "open_url",
    "reveal_item",
    "app_exit",
    "app_restart",
    "updater_check",
    "updater_download",
    "updater_install",
    "log_write",
};

std::string platform_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

}  // namespace

Result<AppContext> generate_app_context() {
  AppContext c;
  c.product_name = "Scrivane";
  c.version = std::string(app_version());
  c.identifier = std::string(kAppIdentifier);
  c.description = "面向网文作者的本地 AI 创作工作台";

  // Flags not set here keep WindowConfig's defaults, so the window starts hidden and without
  // decorations.
  c.main_window.label = "main";
  c.main_window.title = c.product_name;
  c.main_window.width = 1540;
  c.main_window.height = 880;
  c.main_window.min_width = 900;
  c.main_window.min_height = 600;

#ifdef SCRIVANE_DEV_SERVER
  c.front_end_origin = "http://localhost:1446";
  c.front_end_url = c.front_end_origin + "/";
#else
  c.front_end_origin = std::string(kFrontEndScheme) + "://app";
  c.front_end_url = c.front_end_origin + "/index.html";
#endif
  c.assets = embedded_assets();
  if (!find_asset("/index.html")) return fail(AppError::custom("内嵌前端缺少 /index.html"));

  c.asset_scope = asset_scope_globs();
  // The array has static storage, so this view stays valid for the whole run.
  c.grants = kGrants;
  c.updater = {SCRIVANE_UPDATE_ENDPOINT, SCRIVANE_UPDATER_PUBKEY, c.version, platform_target()};
  c.window_icon = {kWindowIconPng, kWindowIconPngSize};
  return c;
}

}  // namespace scrivane::shell
