// File and message dialogs. Each answers once, on the main thread, when the
// user has chosen.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace scrivane::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct OpenDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::string default_path;
};

struct SaveDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_path;  // a folder, a file name, or a folder and a name
};

enum class MessageKind { Info, Warning, Error };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen paths; empty when cancelled.
  virtual void open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) = 0;
  virtual void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) = 0;
  virtual void message(const std::string& title, const std::string& text, MessageKind kind,
                       std::function<void()> done) = 0;
};

// Native dialogs (portals where the desktop offers them), modal to `parent`.
class GtkDialogs : public Dialogs {
 public:
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}
  void open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) override;
  void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override;
  void message(const std::string& title, const std::string& text, MessageKind kind,
               std::function<void()> done) override;

 private:
  GtkWindow* parent_;
};

}  // namespace scrivane::shell
