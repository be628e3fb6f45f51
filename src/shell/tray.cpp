/*
 * Puts the application's icon in the system tray and turns clicks on it and choices in its menu
 * into calls of the handlers given to create. GTK signals carry the Tray's raw address to the
 * callbacks, which reach handlers_ and menu_ through it. The Tray must therefore stay at one
 * address for as long as the icon or the menu can signal.
 */
#include "shell/tray.h"

#include <memory>

namespace scrivane::shell {

// GtkStatusIcon is deprecated but is the one GTK 3 tray that tells a left
// click from a right one, which the tray's behaviour rests on.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

GtkWidget* create_menu_item(Tray* tray, const char* id, const char* text) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  // Only the pointer is stored, with no copy and no free function, so id must outlive the item;
  // create passes string literals.
  g_object_set_data(G_OBJECT(item), "scrivane-menu-id", const_cast<char*>(id));
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                     auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(it), "scrivane-menu-id"));
                     static_cast<Tray*>(data)->on_menu_event(id);
                   }),
                   tray);
  gtk_widget_set_sensitive(item, TRUE);
  return item;
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(GdkPixbuf* icon, const std::string& tooltip, Handlers handlers) {
  std::unique_ptr<Tray> tray(new Tray(std::move(handlers)));
  tray->menu_ = gtk_menu_new();
  // A new menu has a floating reference; sinking it makes that reference the Tray's own, for the
  // destructor to release.
  g_object_ref_sink(tray->menu_);
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), create_menu_item(tray.get(), "show", "显示窗口"));
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), create_menu_item(tray.get(), "quit", "退出"));
  gtk_widget_show_all(tray->menu_);
  // An early return destroys tray; the destructor skips the null icon_ and releases the menu built
  // above.
  if (!icon) return fail(AppError::custom("应用图标未配置"));
  tray->icon_ = gtk_status_icon_new_from_pixbuf(icon);
  if (!tray->icon_) return fail(AppError::custom("无法创建系统托盘图标"));
  gtk_status_icon_set_tooltip_text(tray->icon_, tooltip.c_str());
  gtk_status_icon_set_title(tray->icon_, tooltip.c_str());
  gtk_status_icon_set_name(tray->icon_, "scrivane");
  g_signal_connect(tray->icon_, "button-release-event", G_CALLBACK(on_release), tray.get());
  g_signal_connect(tray->icon_, "popup-menu", G_CALLBACK(on_popup), tray.get());
  gtk_status_icon_set_visible(tray->icon_, TRUE);
  return tray;
}

Tray::~Tray() {
  if (icon_) g_object_unref(icon_);
  if (menu_) g_object_unref(menu_);
}

void Tray::on_menu_event(std::string_view id) {
  if (id == "show" && handlers_.show) handlers_.show("托盘菜单");
  else if (id == "quit" && handlers_.quit) handlers_.quit();
}

gboolean Tray::on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  if (event->button == 1 && event->type == GDK_BUTTON_RELEASE) {
    auto* self = static_cast<Tray*>(data);
    if (self->handlers_.show) self->handlers_.show("托盘左键");
  }
  // FALSE lets GTK go on handling the release.
  return FALSE;
}

void Tray::on_popup(GtkStatusIcon*, guint, guint, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), nullptr);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace scrivane::shell
