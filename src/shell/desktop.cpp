/*
 * Runs the graphical mode: run_desktop starts GTK, creates one Desktop and then sits in the main
 * loop. Desktop owns the window, web view, dialogs, tray and command state; build() makes the
 * window parts that setup() wires together, so it has to run first. Page messages pass through
 * route_bridge_message, and the reply scripts are posted back to the main thread, since an answer
 * may be finished on another one. Quitting stores an exit code and leaves the loop, after which
 * the process ends through _exit without running destructors.
 */
#include "shell/desktop.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "lib.h"
#include "shell/main_window_placement.h"
#include "shared/log.h"
#include "shell/dialogs.h"
#include "shell/main_thread.h"
#include "shell/opener.h"
#include "shell/shell_calls.h"
#include "shell/tray.h"
#include "shell/webview.h"
#include "shell/window.h"

namespace scrivane::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives null for empty or undecodable data; otherwise the caller owns one reference to the pixbuf.
GdkPixbuf* load_icon(std::span<const unsigned char> png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns, so without this extra reference the unref below could
    // free it.
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The window, bridge, tray and listener thread hold callbacks that capture a bare `this`, so the
// object has to outlive them all; run_desktop never deletes it.
class Desktop : public placement::PlacementHost {
 public:
  Desktop(const AppContext& context, char** argv, fs::path data_dir, bool automated)
      : context_(context),
        argv_(argv),
        data_dir_(std::move(data_dir)),
        program_(update_install_target()),
        automated_(automated) {}

  // The order is fixed by what each part takes: the window needs the web view's widget and the
  // icon, and the dialogs need the window as their parent.
  void build() {
    icon_ = load_icon(context_.window_icon);
    webview_ = std::make_unique<WebView>(context_, data_dir_, opener_, automated_);
    MainWindow::Handlers handlers;
    handlers.close_requested = [this] { webview_->emit("close-requested", nullptr); };
    handlers.placement_event = [this](placement::WindowEvent e, std::optional<placement::Point> pos) {
      // placement_ is created only near the end of setup(), so window events that come earlier are
      // dropped here.
      if (placement_ && window_->placement_supported()) placement_->on_main_window_event(e, pos);
    };
    handlers.resized = [this](int w, int h) {
      nlohmann::ordered_json p;
      p["width"] = w;
      p["height"] = h;
      webview_->emit("window://resized", p);
    };
    window_ = std::make_unique<MainWindow>(context_.main_window, webview_->widget(), icon_, std::move(handlers));
    dialogs_ = std::make_unique<GtkDialogs>(window_->gtk());
  }

  // A failure in setup_app or Tray::create returns at once through TRY and leaves the later
  // members null; the caller has to end the process then rather than enter the loop.
  Result<void> setup(const ProbeOutcome& probe) {
    // 1. The single-instance listener.
    if (probe.kind == ProbeOutcome::Kind::Listening) {
      try {
        // The callback runs on the listener thread, so it only posts to the main thread, where GTK
        // has to be called.
        std::thread([this, fd = probe.listen_fd] {
          on_second_instance(fd, [this] { run_on_main([this] { show_main_window("二次启动"); }); });
        }).detach();
      } catch (const std::system_error&) {
        ::close(probe.listen_fd);  // carry on without the guard
      }
    }
    // 2-11. Data folder, database, repairs, master key, state.
    SetupOptions options;
    options.start_mcp_endpoint = true;
    options.events = webview_.get();
    app_ = TRY(setup_app(options));
    calls_ = std::make_unique<ShellCalls>(context_.grants);
    register_shell_calls(*calls_, context_.grants,
                         ShellServices{*app_, *window_, *dialogs_, opener_, context_.updater, program_,
                                       [this](int code) { quit(code); }, [this] { restart(); }});
    webview_->set_message_handler([this](BridgeMessage m) {
      route_bridge_message(*app_, *calls_, std::move(m), [this](std::string script) {
        run_on_main([this, script = std::move(script)] { webview_->run_script(script); });
      });
    });
    // Loaded only after the message handler is set, so that the page's first call already finds
    // app_ and calls_ in place.
    webview_->load();

    // 12. The tray.
    Tray::Handlers tray;
    tray.show = [this](std::string_view reason) { show_main_window(reason); };
    tray.quit = [this] { quit(0); };
    tray_ = TRY(Tray::create(icon_, context_.product_name, std::move(tray)));
    log::info(kSetupLogTarget, "系统托盘初始化完成");

    // 13-15. Placement, then show.
    placement_ = std::make_unique<placement::MainWindowPlacement>(*this);
    // Restoring comes before show(), so the window does not appear in one place and then jump to
    // another.
    if (window_->placement_supported()) placement_->restore_main_window_placement();
    else log::info(placement::kLogTarget, "[winpos] 当前显示服务不允许程序摆放窗口（Wayland），不恢复也不记录窗口位置");
    window_->show();
    window_->focus();
    if (window_->placement_supported()) placement_->record_user_placement("启动显示后");
    return {};
  }

  int exit_code() const { return exit_code_; }

  // PlacementHost
  placement::PlacementWindow* main_window() override { return window_.get(); }
  std::optional<fs::path> placement_file_path() override { return data_dir_ / placement::kFileName; }
  placement::Clock::time_point now() override { return placement::Clock::now(); }
  void run_later(std::chrono::milliseconds delay, std::function<void()> fn) override {
    run_on_main_after(delay, std::move(fn));
  }

 private:
  // Shared by the tray and a second start of the program. Where placement is unsupported, the
  // window is just unminimized, shown and focused, and its position is left to the display server.
  void show_main_window(std::string_view reason) {
    if (!placement_) return;  // set-up has not got that far
    if (window_->placement_supported()) return placement_->show_main_window(reason);
    log::info(placement::kLogTarget, "[winpos] 唤回主窗口（{}）", reason);
    window_->unminimize();
    window_->show();
    window_->focus();
  }

  void quit(int code) {
    exit_code_ = code;
    gtk_main_quit();
  }

  // execv replaces the running program in the same process, so on success nothing after it runs.
  // The method returns only when program_ is empty or execv fails, and the present program then
  // carries on.
  void restart() {
    if (program_.empty()) return;
    log::info(kSetupLogTarget, "重启程序: {}", program_.string());
    // Buffered stdio output would be lost when execv replaces the process image.
    std::fflush(nullptr);
    std::string path = program_.string();
    ::execv(path.c_str(), argv_);
    log::error(kSetupLogTarget, "重启程序失败: {}", std::strerror(errno));
  }

  // A reference, not a copy: the caller's AppContext has to live as long as this object.
  const AppContext& context_;
  char** argv_;
  fs::path data_dir_;
  fs::path program_;
  bool automated_;
  // Set by quit() and read by run_desktop once gtk_main has returned.
  int exit_code_ = 0;
  GdkPixbuf* icon_ = nullptr;
  SystemOpener opener_;
  std::unique_ptr<WebView> webview_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<GtkDialogs> dialogs_;
  std::unique_ptr<App> app_;
  std::unique_ptr<ShellCalls> calls_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<placement::MainWindowPlacement> placement_;
};

}  // namespace

int run_desktop(int argc, char** argv, ProbeOutcome probe, const AppContext& context) {
  // Only X11 lets a program place its window; prefer it where it is offered.
  if (const char* display = std::getenv("DISPLAY"); display && *display) gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running scrivane application: 无法连接图形界面（请检查 DISPLAY 或 WAYLAND_DISPLAY）\n");
    return 1;
  }
  g_set_prgname("scrivane");
  g_set_application_name(context.product_name.c_str());

  auto data_dir = resolve_app_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "Failed to setup app: 无法确定应用数据目录（HOME 未设置）\n");
    return 1;
  }
  // Lives until the process ends: nothing is torn down at exit, running jobs are abandoned.
  bool automated = false;
  // The flag counts at any position after the program name; argc is what gtk_init_check has left.
  for (int i = 1; i < argc; ++i) automated = automated || std::strcmp(argv[i], "--automation") == 0;
  auto* desktop = new Desktop(context, argv, *data_dir, automated);
  desktop->build();
  if (auto r = desktop->setup(probe); !r) {
    std::fprintf(stderr, "Failed to setup app: %s\n", r.error().display().c_str());
    // _exit does not flush stdio, hence this call. A plain return would run static destructors
    // while the detached listener thread may still be at work.
    std::fflush(nullptr);
    _exit(1);
  }
  gtk_main();
  std::fflush(nullptr);
  _exit(desktop->exit_code());
}

}  // namespace scrivane::shell
