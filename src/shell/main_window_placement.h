// Where the user last put the main window: which monitor, the offset from its
// top-left corner, the size and the maximised flag. Restored at start-up,
// kept up to date while the user moves the window, and put back after the
// system has moved it (monitors unplugged, resolution changes, restores).
//
// The window framework stays behind two small interfaces so that the whole
// behaviour runs (and is tested) without a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::shell::placement {

inline constexpr std::string_view kLogTarget = "scrivane_lib::services::main_window_placement";
inline constexpr std::string_view kFileName = "main-window-placement.json";

struct MonitorKey {
  std::optional<std::string> name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const MonitorKey&) const = default;
};

struct Placement {
  MonitorKey monitor;
  std::int32_t rel_x = 0;
  std::int32_t rel_y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool maximized = false;
  bool operator==(const Placement&) const = default;
};

// Compact JSON, keys in record order, an absent name as null.
std::string placement_to_json(const Placement& p);
// Keys in any order, unknown keys ignored, a repeated key refused; "name" may
// be missing, every other field is required.
std::optional<Placement> placement_from_json(std::string_view text);

std::string describe_monitor(const MonitorKey& m);
std::string describe_monitors(const std::vector<MonitorKey>& list, const std::optional<MonitorKey>& primary);
std::string describe_placement(const Placement& p);
std::string monitor_topology_signature(const std::vector<MonitorKey>& list);

const MonitorKey* find_monitor_for_key(const MonitorKey& key, const std::vector<MonitorKey>& list);
std::int32_t clamp_relative_offset(std::int32_t rel, std::uint32_t size, std::uint32_t msize);

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct Size {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// The main window in physical pixels: outer position and size, monitors in
// the virtual desktop. Queries that cannot be answered give nothing / false.
class PlacementWindow {
 public:
  virtual ~PlacementWindow() = default;
  virtual std::vector<MonitorKey> monitors() = 0;
  virtual std::optional<MonitorKey> primary_monitor() = 0;
  virtual std::optional<MonitorKey> current_monitor() = 0;
  virtual std::optional<Point> outer_position() = 0;
  virtual std::optional<Size> outer_size() = 0;
  virtual bool is_visible() = 0;
  virtual bool is_minimized() = 0;
  virtual bool is_maximized() = 0;
  virtual void set_outer_position(Point p) = 0;
  virtual void set_outer_size(Size s) = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
};

using Clock = std::chrono::steady_clock;

// What placement needs of the application around the window.
class PlacementHost {
 public:
  virtual ~PlacementHost() = default;
  // The window labelled "main"; null when there is none.
  virtual PlacementWindow* main_window() = 0;
  virtual std::optional<std::filesystem::path> placement_file_path() = 0;
  virtual Clock::time_point now() = 0;
  // Runs `fn` on the window's thread after `delay`.
  virtual void run_later(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

enum class WindowEvent { Moved, Resized, ScaleFactorChanged };

// The placement state of the process and the operations on it. All entry
// points run on the window's thread; the lock keeps the state consistent for
// callers that are not.
class MainWindowPlacement {
 public:
  explicit MainWindowPlacement(PlacementHost& host) : host_(host) {}

  void restore_main_window_placement();
  void record_user_placement(std::string_view reason);
  void schedule_placement_correction(std::chrono::milliseconds delay, std::string reason);
  bool correct_window_placement(std::string_view reason);
  void show_main_window(std::string_view reason);
  // `moved_to` is the new outer position of a move event.
  void on_main_window_event(WindowEvent event, std::optional<Point> moved_to = std::nullopt);

  std::optional<Placement> last_user_placement();

 private:
  void save_later(std::uint64_t generation);
  std::string describe_window_state(PlacementWindow& w);

  PlacementHost& host_;
  std::mutex mu_;
  std::optional<std::string> topology_signature_;
  std::optional<Placement> last_user_placement_;
  std::optional<Clock::time_point> topology_changed_at_;
  std::optional<Clock::time_point> self_placement_until_;
  std::uint64_t save_generation_ = 0;
  bool minimized_ = false;
  bool correction_pending_ = false;
};

}  // namespace scrivane::shell::placement
