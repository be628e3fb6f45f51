/*
 * Binds the names the page calls to handlers that forward to the window, dialogs, opener, updater
 * and log, and answer through a reply callback. The handlers share one ShellServices through a
 * shared_ptr, but the objects it refers to must outlive the handlers and their threads. Dialog
 * calls reply from the dialog's callback and updater calls from detached threads once their work
 * is done; the others reply in place. An update goes through check, download and install in that
 * order, and UpdateSession carries the result of each step to the next.
 */
#include "shell/shell_calls.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/log.h"
#include "shell/main_thread.h"

namespace scrivane::shell {
namespace {

using nlohmann::json;
using commands::ReplyFn;
using commands::ReplyText;

constexpr std::string_view kTarget = "scrivane_lib::shell::webview";
constexpr std::string_view kDownloadEvent = "updater://download-progress";

// The body is JSON text, so a call without a result answers null rather than an empty body.
ReplyText ok(const nlohmann::ordered_json& value = nullptr) { return {true, value.dump()}; }

// A missing key and a value of the wrong type both read as the empty string, so callers cannot
// tell them apart.
std::string text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Dialogs take their settings under "options".
const json& options_arg(const json& args) {
  // Static because a reference is returned: it must stay valid after the call when args holds no
  // options object.
  static const json empty = json::object();
  auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : empty;
}

std::vector<FileFilter> filters_arg(const json& args) {
  std::vector<FileFilter> out;
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    FileFilter filter{text_arg(f, "name"), {}};
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
      for (const auto& e : *ext)
        if (e.is_string() && !e.get<std::string>().empty()) filter.extensions.push_back(e.get<std::string>());
    // A filter left without extensions is dropped. For example, ["txt", "", 5] keeps only txt,
    // while [""] removes the whole filter.
    if (!filter.extensions.empty()) out.push_back(std::move(filter));
  }
  return out;
}

// One update at a time: what the last check found and, once downloaded and
// verified, its package.
struct UpdateSession {
  explicit UpdateSession(const UpdaterConfig& config) : updater(config) {}
  Updater updater;
  // Guards found, package and busy. The updater itself is called without the lock, so a long check
  // or download does not hold up the calls that only look at the state.
  std::mutex mu;
  std::optional<UpdateInfo> found;
  // Shared so that an install in progress keeps its bytes alive even if a check resets this
  // pointer meanwhile.
  std::shared_ptr<const std::string> package;
  bool busy = false;
};

// Chunk reports are summed and sent at most ten times a second.
class ProgressReporter {
 public:
  explicit ProgressReporter(EventSink& sink) : sink_(sink) {}
  // A chunk of 0 marks the start, with total as the content length. Other chunks add to pending_
  // and go out once 100 ms have passed since the last flush: 4000 and then 6000 bytes within that
  // time become a single event of 10000.
  void operator()(std::uint64_t total, std::uint64_t chunk) {
    if (chunk == 0) {
      nlohmann::ordered_json p;
      p["event"] = "started";
      p["contentLength"] = total;
      sink_.emit(kDownloadEvent, p);
      return;
    }
    pending_ += chunk;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ >= std::chrono::milliseconds(100)) flush(now);
  }
  // Sends what is still pending first, so that the chunk lengths add up to everything received
  // before the page sees "finished".
  void finish() {
    flush(std::chrono::steady_clock::now());
    nlohmann::ordered_json p;
    p["event"] = "finished";
    sink_.emit(kDownloadEvent, p);
  }

 private:
  void flush(std::chrono::steady_clock::time_point now) {
    last_ = now;
    if (!pending_) return;
    nlohmann::ordered_json p;
    p["event"] = "progress";
    p["chunkLength"] = pending_;
    pending_ = 0;
    sink_.emit(kDownloadEvent, p);
  }

  EventSink& sink_;
  std::uint64_t pending_ = 0;
  // Starts at the clock's epoch, so the first chunk is normally reported at once instead of
  // waiting for the interval.
  std::chrono::steady_clock::time_point last_{};
};

nlohmann::ordered_json update_json(const UpdateInfo& u) {
  nlohmann::ordered_json j;
  j["version"] = u.version;
  j["currentVersion"] = u.current_version;
  j["body"] = u.notes;
  // An empty date goes to the page as null, not as an empty string.
  j["date"] = u.pub_date.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(u.pub_date);
  return j;
}

// Each call under its name; a name taken already keeps its first call.
struct Registrar {
  ShellCalls& calls;
  std::vector<std::string> registered;
  void operator()(std::string_view name, ShellCall call) {
    // Only names that calls.add accepts are remembered; the comparison with the granted names at
    // the end of registration relies on this.
    if (calls.add(name, std::move(call))) registered.emplace_back(name);
  }
};

using Services = std::shared_ptr<ShellServices>;

void add_window_calls(Registrar& add, const Services& s) {
  // As in the other window actions here, the reply is ok whatever happens: it says that the
  // request was passed on, not that the window has changed.
  add("window_minimize", [s](const json&, ReplyFn reply) { s->window.minimize(), reply(ok()); });
  add("window_maximize", [s](const json&, ReplyFn reply) { s->window.maximize(), reply(ok()); });
  add("window_toggle_maximize", [s](const json&, ReplyFn reply) { s->window.toggle_maximize(), reply(ok()); });
  add("window_close", [s](const json&, ReplyFn reply) { s->window.request_close(), reply(ok()); });
  add("window_hide", [s](const json&, ReplyFn reply) { s->window.hide(), reply(ok()); });
  add("window_start_dragging", [s](const json&, ReplyFn reply) { s->window.start_dragging(), reply(ok()); });
  add("window_is_maximized", [s](const json&, ReplyFn reply) { reply(ok(s->window.is_maximized())); });
}

void add_dialog_calls(Registrar& add, const Services& s) {
  add("dialog_open", [s](const json& all, ReplyFn reply) {
    const json& args = options_arg(all);
    OpenDialogOptions o{text_arg(args, "title"), filters_arg(args), bool_arg(args, "multiple"),
                        bool_arg(args, "directory"), text_arg(args, "defaultPath")};
    // Copied out so that the callback owns the flag; o is a local and is gone once this handler
    // returns.
    bool multiple = o.multiple;
    s->dialogs.open(o, [reply, multiple](std::vector<std::string> paths) {
      // No path gives null. Otherwise the shape follows the request, not the number of paths: a
      // single /a is sent as ["/a"] with multiple set and as "/a" without it.
      if (paths.empty()) return reply(ok());
      if (multiple) return reply(ok(paths));
      reply(ok(paths.front()));
    });
  });
  add("dialog_save", [s](const json& all, ReplyFn reply) {
    const json& args = options_arg(all);
    SaveDialogOptions o{text_arg(args, "title"), filters_arg(args), text_arg(args, "defaultPath")};
    s->dialogs.save(o, [reply](std::optional<std::string> path) {
      reply(path ? ok(*path) : ok());
    });
  });
  add("dialog_message", [s](const json& all, ReplyFn reply) {
    const json& args = options_arg(all);
    std::string kind = text_arg(args, "kind");
    // A missing or unknown kind counts as Info.
    MessageKind k = kind == "error" ? MessageKind::Error : kind == "warning" ? MessageKind::Warning : MessageKind::Info;
    s->dialogs.message(text_arg(args, "title"), text_arg(args, "message"), k, [reply] { reply(ok()); });
  });
}

void add_opener_calls(Registrar& add, const Services& s) {
  add("open_url", [s](const json& args, ReplyFn reply) {
    auto r = s->opener.open_url(text_arg(args, "url"));
    reply(r ? ok() : frame_rejection(r.error().display()));
  });
  add("reveal_item", [s](const json& args, ReplyFn reply) {
    // A missing path arrives here as empty; SystemOpener refuses it because it is not absolute.
    auto r = s->opener.reveal_item(text_arg(args, "path"));
    reply(r ? ok() : frame_rejection(r.error().display()));
  });
}

void add_lifetime_calls(Registrar& add, const Services& s) {
  add("app_exit", [s](const json& args, ReplyFn reply) {
    int code = 0;
    // Anything but an integer is ignored and leaves the exit code at 0.
    if (auto it = args.find("code"); it != args.end() && it->is_number_integer()) code = it->get<int>();
    // Must come before the exit, after which there may be nothing left to send the reply.
    reply(ok());
    s->exit(code);
  });
  add("app_restart", [s](const json&, ReplyFn reply) {
    s->restart();
    reply(frame_rejection("restart failed"));  // only reached when the program could not be started again
  });
}

// Check, download and install run on threads of their own; one session
// keeps what was found and downloaded between the calls.
void add_updater_calls(Registrar& add, const Services& s) {
  // One session for all three handlers. Their threads are detached and capture it by value, so it
  // lives until the last of them has finished.
  auto updates = std::make_shared<UpdateSession>(s->updater);
  add("updater_check", [s, updates](const json&, ReplyFn reply) {
    std::thread([updates, reply] {
      auto found = updates->updater.check();
      if (!found) {
        log::warn(kTarget, "检查更新失败: {}", found.error());
        return reply(frame_rejection(found.error()));
      }
      std::lock_guard lock(updates->mu);
      // Finding nothing answers null and leaves an earlier find and its package as they were.
      if (!*found) return reply(ok());
      // A package belongs to the version it was downloaded for. Finding 1.2 again keeps a
      // downloaded 1.2 and saves a second download; finding 1.3 drops it, so that install cannot
      // use the old package for the new find.
      if (!updates->found || updates->found->version != (*found)->version) updates->package.reset();
      updates->found = **found;
      log::info(kTarget, "发现新版本 {}", (*found)->version);
      reply(ok(update_json(**found)));
    }).detach();
  });
  add("updater_download", [s, updates](const json&, ReplyFn reply) {
    std::optional<UpdateInfo> update;
    {
      std::lock_guard lock(updates->mu);
      // The flag covers downloads and installs together; a second request is refused, not queued.
      if (updates->busy) return reply(frame_rejection("更新正在下载或安装中"));
      if (!updates->found) return reply(frame_rejection("没有可下载的更新，请先检查更新"));
      // Set under the same lock as the test above, so two calls cannot both get past it. From here
      // on the thread has to clear it.
      updates->busy = true;
      // The thread works on its own copy because a check may replace found while the download
      // runs.
      update = updates->found;
    }
    std::thread([s, updates, update = *update, reply] {
      ProgressReporter progress(s->app.events());
      auto package = updates->updater.download(update, [&](std::uint64_t total, std::uint64_t chunk) {
        progress(total, chunk);
      });
      std::lock_guard lock(updates->mu);
      // Cleared before the result is looked at, so a failed download can be tried again.
      updates->busy = false;
      if (!package) {
        log::warn(kTarget, "下载更新失败: {}", package.error());
        return reply(frame_rejection(package.error()));
      }
      // Reached only on success; after a failure the page gets the rejection and no "finished"
      // event.
      progress.finish();
      // Stored before the reply, so that an install sent in answer to it finds the package.
      updates->package = std::make_shared<const std::string>(std::move(*package));
      log::info(kTarget, "新版本 {} 已下载并通过签名校验", update.version);
      reply(ok());
    }).detach();
  });
  add("updater_install", [s, updates](const json&, ReplyFn reply) {
    std::shared_ptr<const std::string> package;
    {
      std::lock_guard lock(updates->mu);
      if (updates->busy) return reply(frame_rejection("更新正在下载或安装中"));
      if (!updates->package) return reply(frame_rejection("没有已下载并通过校验的更新"));
      // Tested before busy is set, so this refusal leaves nothing to undo.
      if (s->program.empty()) return reply(frame_rejection("无法确定程序文件的位置"));
      updates->busy = true;
      package = updates->package;
    }
    std::thread([s, updates, package, reply] {
      // Runs without the lock, since replacing the program may take a while; busy keeps a second
      // install or a download out meanwhile.
      auto installed = install_package(*package, s->program);
      std::lock_guard lock(updates->mu);
      updates->busy = false;
      if (!installed) {
        log::warn(kTarget, "安装更新失败: {}", installed.error());
        return reply(frame_rejection(installed.error()));
      }
      log::info(kTarget, "新版本已安装到 {}", s->program.string());
      // Another install needs a new download after this. A failed install returns earlier and
      // keeps the package for another attempt.
      updates->package.reset();
      reply(ok());
    }).detach();
  });
}

void add_log_call(Registrar& add) {
  add("log_write", [](const json& args, ReplyFn reply) {
    std::string level = text_arg(args, "level");
    // A missing or unknown level is logged as Info, so the message is not lost.
    log::Level l = level == "error"   ? log::Level::Error
                   : level == "warn"  ? log::Level::Warn
                   : level == "debug" ? log::Level::Debug
                   : level == "trace" ? log::Level::Trace
                                      : log::Level::Info;
    log::write(l, "scrivane_lib::webview", text_arg(args, "message"));
    reply(ok());
  });
}

}  // namespace

void register_shell_calls(ShellCalls& calls, std::span<const std::string_view> granted, ShellServices services) {
  auto s = std::make_shared<ShellServices>(std::move(services));
  Registrar add{calls, {}};
  add("app_version", [](const json&, ReplyFn reply) { reply(ok(std::string(app_version()))); });
  add("app_data_dir", [s](const json&, ReplyFn reply) { reply(ok(s->app.data_dir().string())); });
  add_window_calls(add, s);
  add_dialog_calls(add, s);
  add_opener_calls(add, s);
  add_lifetime_calls(add, s);
  add_updater_calls(add, s);
  add_log_call(add);
  for (auto name : granted)
    if (std::find(add.registered.begin(), add.registered.end(), name) == add.registered.end())
      log::error(kTarget, "已授权的调用 {} 没有实现", name);
}

}  // namespace scrivane::shell
