/*
 * Shows GTK file choosers and message boxes without blocking: each method builds a dialog, stores
 * the caller's callback in a heap-allocated Pending, connects a response handler and returns. When
 * the user answers, the handler collects the result, moves the callback out, frees the Pending and
 * the dialog, and only then runs the callback. Cancelling gives an empty list from open and an
 * empty optional from save.
 */
#include "shell/dialogs.h"

#include <cctype>
#include <filesystem>

namespace scrivane::shell {
namespace {

namespace fs = std::filesystem;

// "mp4" → "*.[mM][pP]4": extensions match in either case.
std::string pattern_for(const std::string& ext) {
  // Without this case the loop would turn "*" into "*.[*]", which matches only names ending in a
  // literal ".*".
  if (ext == "*") return "*";
  std::string p = "*.";
  // Read as unsigned char because std::isalpha is undefined for negative values, which the bytes
  // of non-ASCII text have where char is signed.
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Inside brackets a glob character stands for itself: "a?b" becomes "*.[aA][?][bB]".
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, pattern_for(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the reference
  }
}

// Keeps a callback alive after the method that showed the dialog has returned, in a form that fits
// a signal's single gpointer. The response handler deletes it.
template <class Done>
struct Pending {
  Done done;
};

// Takes ownership of a string allocated by GLib, copies it and frees it; null gives an empty
// string.
std::string take(char* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

}  // namespace

void GtkDialogs::open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) {
  GtkFileChooserAction action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                                             parent_, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  add_filters(chooser, options.filters);
  // With an error_code the filesystem checks answer false on failure, such as an unreadable
  // folder, instead of throwing.
  std::error_code ec;
  if (!options.default_path.empty()) {
    fs::path p = options.default_path;
    // A folder is opened, an existing file is preselected, and for a missing path the parent is
    // tried: if only /a exists, "/a/new.txt" opens /a. If none of these fits, GTK chooses the
    // folder.
    if (fs::is_directory(p, ec)) gtk_file_chooser_set_current_folder(chooser, p.c_str());
    else if (fs::exists(p, ec)) gtk_file_chooser_set_filename(chooser, p.c_str());
    else if (fs::is_directory(p.parent_path(), ec)) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  }
  auto* pending = new Pending<std::function<void(std::vector<std::string>)>>{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<Pending<std::function<void(std::vector<std::string>)>>*>(data);
                     std::vector<std::string> paths;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       // Each name is its own allocation, freed by take, which leaves only the
                       // list cells for g_slist_free.
                       for (GSList* it = files; it; it = it->next) paths.push_back(take(static_cast<char*>(it->data)));
                       g_slist_free(files);
                     }
                     // Moved out first because deleting the Pending would destroy the callback;
                     // running it last lets it open another dialog.
                     auto finish = std::move(p->done);
                     delete p;
                     // A native chooser is not a widget: the reference from
                     // gtk_file_chooser_native_new belongs to this code and keeps the dialog alive
                     // until here.
                     g_object_unref(d);
                     finish(std::move(paths));
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                                             parent_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK 3 does not ask about overwriting unless told to.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  std::error_code ec;
  if (!options.default_path.empty()) {
    fs::path p = options.default_path;
    // If /a is a folder, "/a" opens it with no name suggested, and "/a/b.txt" opens it and
    // suggests b.txt. A bare "b.txt" has no parent path and only sets the name.
    if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  auto* pending = new Pending<std::function<void(std::optional<std::string>)>>{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<Pending<std::function<void(std::optional<std::string>)>>*>(data);
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) path = take(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                     auto finish = std::move(p->done);
                     delete p;
                     g_object_unref(d);
                     finish(std::move(path));
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Any response, closing the window included, leads to `done`, which is not told which it was.
void GtkDialogs::message(const std::string& title, const std::string& text, MessageKind kind,
                         std::function<void()> done) {
  GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                       : GTK_MESSAGE_INFO;
  // The "%s" format keeps percent signs in the text from being read as directives.
  GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* pending = new Pending<std::function<void()>>{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     auto* p = static_cast<Pending<std::function<void()>>*>(data);
                     auto finish = std::move(p->done);
                     delete p;
                     // GTK itself holds a reference to a toplevel window, so this dialog is
                     // destroyed rather than unreferenced like the file choosers.
                     gtk_widget_destroy(GTK_WIDGET(d));
                     finish();
                   }),
                   pending);
  gtk_widget_show(dialog);
}

}  // namespace scrivane::shell
