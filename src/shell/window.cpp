/*
 * Builds the main GTK window around a content widget and turns GTK signals into the calls of a
 * handler set. Placement code reads and sets geometry in physical pixels, while GTK works in
 * logical ones, so the getters multiply by the scale factor and the setters divide by it.
 * Configure events are compared with the last position and size seen, so only real changes are
 * reported. Pointer events on the content pass through one hit test, which picks the resize cursor
 * and starts a resize drag. A close request only reaches a handler; nothing here destroys the
 * window.
 */
#include "shell/window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace scrivane::shell {
namespace {

using placement::MonitorKey;
using placement::Point;
using placement::Size;
using placement::WindowEvent;

constexpr int kBorder = 5;  // width of the resize borders, logical pixels

// There is one CSS cursor name for each of the eight edges; the last return only serves a value
// outside the enum.
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

}  // namespace

// The signal handlers receive `this`, so the object has to stay alive for as long as the window
// can emit signals.
MainWindow::MainWindow(const WindowConfig& config, GtkWidget* content, GdkPixbuf* icon, Handlers handlers)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      content_(content),
      handlers_(std::move(handlers)),
      resizable_(config.resizable) {
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_role(window_, config.label.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  // Only the minimum fields are read, because GDK_HINT_MIN_SIZE is the only flag passed; the zeros
  // elsewhere in the struct set no limit.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_deletable(window_, config.closable);
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_window_set_focus_on_map(window_, config.focus);
  if (config.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (icon) gtk_window_set_icon(window_, icon);
  gtk_container_add(GTK_CONTAINER(window_), content_);
  gtk_widget_show(content_);  // the window itself stays hidden until set-up shows it

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale), this);
  gtk_widget_add_events(content_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  // Connected to run before the web view's own handling, so a TRUE from on_motion or on_press
  // keeps that event from the page.
  g_signal_connect(content_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(content_, "button-press-event", G_CALLBACK(on_press), this);
  // Realizing creates the GdkWindow while the window is still hidden. The position, size and
  // monitor getters return nothing without one, and placement can ask before the first show.
  gtk_widget_realize(GTK_WIDGET(window_));
}

// Checked at run time, because a build with X11 support can still be running on a Wayland display.
bool MainWindow::placement_supported() const {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_)));
#else
  return false;
#endif
}

// At least 1, since the setters divide by it.
int MainWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

void MainWindow::minimize() { gtk_window_iconify(window_); }
void MainWindow::toggle_maximize() { is_maximized() ? unmaximize() : maximize(); }
void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void MainWindow::request_close() {
  if (handlers_.close_requested) handlers_.close_requested();
}

// No button event is at hand here, so the pointer's current root position is read from the device
// and the drag is started as if button 1 had been pressed there.
void MainWindow::start_dragging() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

// Uses the monitor's own scale, not the window's, as the two can differ. A monitor at x = 1920
// with 1920x1080 logical pixels and scale 2 gives x = 3840, w = 3840, h = 2160. The name keeps its
// default when GDK knows no model.
MonitorKey MainWindow::key_of(GdkMonitor* m) const {
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  int s = std::max(1, gdk_monitor_get_scale_factor(m));
  MonitorKey k;
  if (const char* model = gdk_monitor_get_model(m)) k.name = model;
  k.x = r.x * s;
  k.y = r.y * s;
  k.w = static_cast<std::uint32_t>(std::max(0, r.width * s));
  k.h = static_cast<std::uint32_t>(std::max(0, r.height * s));
  return k;
}

std::vector<MonitorKey> MainWindow::monitors() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  std::vector<MonitorKey> out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(key_of(m));
  return out;
}

std::optional<MonitorKey> MainWindow::primary_monitor() {
  GdkMonitor* m = gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window_)));
  // A display need not have a primary monitor, so callers must handle the empty result.
  if (!m) return std::nullopt;
  return key_of(m);
}

std::optional<MonitorKey> MainWindow::current_monitor() {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!w) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), w);
  if (!m) return std::nullopt;
  return key_of(m);
}

// Takes the frame extents, so a frame added by the window manager counts as part of the window.
// Logical (100, 50) at scale 2 is returned as (200, 100).
std::optional<Point> MainWindow::outer_position() {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!w) return std::nullopt;
  GdkRectangle r{};
  gdk_window_get_frame_extents(w, &r);
  return Point{r.x * scale(), r.y * scale()};
}

std::optional<Size> MainWindow::outer_size() {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!w) return std::nullopt;
  GdkRectangle r{};
  gdk_window_get_frame_extents(w, &r);
  return Size{static_cast<std::uint32_t>(std::max(0, r.width * scale())),
              static_cast<std::uint32_t>(std::max(0, r.height * scale()))};
}

bool MainWindow::is_visible() { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

// A window that is not realized yet counts as not minimized.
bool MainWindow::is_minimized() {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}

bool MainWindow::is_maximized() { return gtk_window_is_maximized(window_); }

// Integer division drops the remainder: at scale 2 a physical x of 301 moves the window to logical
// 150, which reads back as 300.
void MainWindow::set_outer_position(Point p) { gtk_window_move(window_, p.x / scale(), p.y / scale()); }

void MainWindow::set_outer_size(Size s) {
  // The window's own size excludes a frame that a window manager may add anyway.
  int frame_w = 0, frame_h = 0;
  // A frame can be measured only on a mapped window; before that it counts as zero and the whole
  // size goes to the window itself.
  if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_)); w && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(w, &r);
    frame_w = std::max(0, r.width - gdk_window_get_width(w));
    frame_h = std::max(0, r.height - gdk_window_get_height(w));
  }
  // With a width of 1600 at scale 2 and a frame 10 wide, this asks for 800 - 10 = 790. The floor
  // of 1 is there because gtk_window_resize takes only positive sizes.
  int w = std::max(1, static_cast<int>(s.w) / scale() - frame_w);
  int h = std::max(1, static_cast<int>(s.h) / scale() - frame_h);
  gtk_window_resize(window_, w, h);
}

void MainWindow::maximize() { gtk_window_maximize(window_); }
void MainWindow::unmaximize() { gtk_window_unmaximize(window_); }
void MainWindow::unminimize() { gtk_window_deiconify(window_); }
void MainWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void MainWindow::focus() {
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // Window managers may ignore a focus request without a real timestamp, so on X11 the server is
  // asked for its current time.
  if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_)); w && GDK_IS_X11_WINDOW(w))
    time = gdk_x11_get_server_time(w);
#endif
  gtk_window_present_with_time(window_, time);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // Never closed here: the page decides whether to hide to the tray or exit.
  static_cast<MainWindow*>(self)->request_close();
  // TRUE stops GTK's default handling, which would destroy the window.
  return TRUE;
}

// A configure event doesn't say what changed, so the outer geometry is compared with the stored
// values. The first event finds nothing stored and counts as both a move and a resize.
gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  auto pos = self->outer_position();
  auto size = self->outer_size();
  bool moved = pos && (!self->last_pos_ || self->last_pos_->x != pos->x || self->last_pos_->y != pos->y);
  bool resized = size && (!self->last_size_ || self->last_size_->w != size->w || self->last_size_->h != size->h);
  // Stored before the handlers run, so a configure event raised from inside one is compared with
  // the new geometry.
  self->last_pos_ = pos;
  self->last_size_ = size;
  // This handler gets the logical size from the event, although the change was detected on the
  // physical outer size.
  if (resized && self->handlers_.resized) self->handlers_.resized(event->width, event->height);
  if (self->handlers_.placement_event) {
    if (moved) self->handlers_.placement_event(WindowEvent::Moved, pos);
    if (resized) self->handlers_.placement_event(WindowEvent::Resized, std::nullopt);
  }
  // FALSE lets GTK go on to handle the event and lay out its children.
  return FALSE;
}

gboolean MainWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // X11 reports minimising as a state change, not as a move or resize.
  if (event->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED)) {
    // Reported as Resized without a position; a receiver that needs the new state has to query the
    // window.
    if (self->handlers_.placement_event) self->handlers_.placement_event(WindowEvent::Resized, std::nullopt);
    if (self->handlers_.resized)
      self->handlers_.resized(gtk_widget_get_allocated_width(GTK_WIDGET(self->window_)),
                              gtk_widget_get_allocated_height(GTK_WIDGET(self->window_)));
  }
  return FALSE;
}

void MainWindow::on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->handlers_.placement_event) self->handlers_.placement_event(WindowEvent::ScaleFactorChanged, std::nullopt);
}

// Coordinates are logical and relative to the content widget. With a width of 800, x = 4 is on the
// left border and 5 is not; 795 is on the right border and 794 is not. A fixed-size or maximized
// window has no borders.
std::optional<GdkWindowEdge> MainWindow::edge_at(double x, double y) const {
  if (!resizable_ || gtk_window_is_maximized(window_)) return std::nullopt;
  int w = gtk_widget_get_allocated_width(content_), h = gtk_widget_get_allocated_height(content_);
  bool left = x < kBorder, right = x >= w - kBorder, top = y < kBorder, bottom = y >= h - kBorder;
  // Corners come before sides: at (2, 2) both top and left hold, and testing top alone first would
  // give a plain north edge.
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

gboolean MainWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  auto edge = self->edge_at(event->x, event->y);
  GdkWindow* w = gtk_widget_get_window(widget);
  if (edge) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge));
    gdk_window_set_cursor(w, cursor);
    // The GdkWindow holds its own reference to the cursor, so ours is released at once.
    if (cursor) g_object_unref(cursor);
    self->edge_cursor_ = true;
    return TRUE;  // the page would set its own cursor right back
  }
  // Cleared once, on the first motion after leaving the border. Doing it on every motion would
  // keep wiping the cursors that the page sets.
  if (self->edge_cursor_) {
    gdk_window_set_cursor(w, nullptr);
    self->edge_cursor_ = false;
  }
  return FALSE;
}

gboolean MainWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // GDK reports double and triple clicks as extra events with types of their own; only the plain
  // press of the primary button starts a drag.
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  auto edge = self->edge_at(event->x, event->y);
  if (!edge) return FALSE;
  // The drag needs root coordinates and the event's time, while the hit test above used widget
  // coordinates.
  gtk_window_begin_resize_drag(self->window_, *edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

}  // namespace scrivane::shell
