// The tray icon: a left click (on release) shows the window; the right button
// opens the menu "显示窗口" / "退出".
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "shared/error.h"

namespace scrivane::shell {

class Tray {
 public:
  struct Handlers {
    std::function<void(std::string_view reason)> show;  // reason: "托盘左键" or "托盘菜单"
    std::function<void()> quit;
  };

  // `icon` is the application's window icon; without one there is no tray
  // and set-up fails with "应用图标未配置".
  static Result<std::unique_ptr<Tray>> create(GdkPixbuf* icon, const std::string& tooltip, Handlers handlers);
  ~Tray();

  void on_menu_event(std::string_view id);

 private:
  Tray(Handlers handlers) : handlers_(std::move(handlers)) {}
  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_popup(GtkStatusIcon*, guint button, guint time, gpointer self);

  Handlers handlers_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace scrivane::shell
