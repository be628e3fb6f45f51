// The main window: an undecorated GTK window around the web view, with the
// resize borders and window moves that the missing frame would give, and the
// window as placement sees it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "shell/main_window_placement.h"
#include "shell/app_context.h"

namespace scrivane::shell {

class MainWindow : public placement::PlacementWindow {
 public:
  struct Handlers {
    std::function<void()> close_requested;
    std::function<void(placement::WindowEvent, std::optional<placement::Point>)> placement_event;
    std::function<void(int width, int height)> resized;  // logical pixels
  };

  MainWindow(const WindowConfig& config, GtkWidget* content, GdkPixbuf* icon, Handlers handlers);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk() const { return window_; }
  // Only X11 lets a program place its windows.
  bool placement_supported() const;

  void minimize();
  void toggle_maximize();
  void hide();
  // Moves the window with the pointer while the primary button is held.
  void start_dragging();
  // Asks to close, as the window manager's close button does.
  void request_close();

  std::vector<placement::MonitorKey> monitors() override;
  std::optional<placement::MonitorKey> primary_monitor() override;
  std::optional<placement::MonitorKey> current_monitor() override;
  std::optional<placement::Point> outer_position() override;
  std::optional<placement::Size> outer_size() override;
  bool is_visible() override;
  bool is_minimized() override;
  bool is_maximized() override;
  void set_outer_position(placement::Point p) override;
  void set_outer_size(placement::Size s) override;
  void maximize() override;
  void unmaximize() override;
  void unminimize() override;
  void show() override;
  void focus() override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_scale(GObject*, GParamSpec*, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer self);

  int scale() const;
  std::optional<GdkWindowEdge> edge_at(double x, double y) const;
  placement::MonitorKey key_of(GdkMonitor* m) const;

  GtkWindow* window_;
  GtkWidget* content_;
  Handlers handlers_;
  bool resizable_;
  std::optional<placement::Point> last_pos_;
  std::optional<placement::Size> last_size_;
  bool edge_cursor_ = false;
};

}  // namespace scrivane::shell
