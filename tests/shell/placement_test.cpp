/*
 * Drives the placement code against an in-memory desktop and a hand-wound clock, so no display and
 * no real waiting are involved. FakeHost holds the window, the time and the pending timers. A test
 * sets the window's fields as the system would, reports the change itself through
 * on_main_window_event or record_user_placement, and then advances the clock to let delayed saves
 * and corrections run. Results are read from the window's fields, its call log, the placement file
 * and the captured log lines, whose text is matched literally.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "shell/main_window_placement.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace scrivane::shell::placement {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LogCapture;
using test::TempDir;

// The two monitors meet at x = 1920: the right one starts where the left one ends, so x = 2000 is
// 80 pixels into the right one.
const MonitorKey kLeft{"DP-1", 0, 0, 1920, 1080};
const MonitorKey kRight{"HDMI-1", 1920, 0, 2560, 1440};

// A window on a virtual desktop: its monitor is the one holding its top-left corner.
class FakeWindow : public PlacementWindow {
 public:
  std::vector<MonitorKey> monitor_list{kLeft, kRight};
  std::optional<MonitorKey> primary = kLeft;
  Point pos{100, 100};
  Size size{1540, 880};
  bool visible = true, minimized = false, maximized = false;
  std::vector<std::string> calls;

  std::vector<MonitorKey> monitors() override { return monitor_list; }
  std::optional<MonitorKey> primary_monitor() override { return primary; }
  std::optional<MonitorKey> current_monitor() override {
    // The ranges are half-open, so x = 1919 is on the left monitor and x = 1920 on the right one.
    // The cast keeps the sum signed and wide enough when a monitor lies at a negative x.
    for (const auto& m : monitor_list)
      if (pos.x >= m.x && pos.x < m.x + static_cast<std::int64_t>(m.w) && pos.y >= m.y &&
          pos.y < m.y + static_cast<std::int64_t>(m.h))
        return m;
    return std::nullopt;
  }
  std::optional<Point> outer_position() override { return pos; }
  std::optional<Size> outer_size() override { return size; }
  bool is_visible() override { return visible; }
  bool is_minimized() override { return minimized; }
  bool is_maximized() override { return maximized; }
  // Setters change the state and the call log but send no event back, so a test reports a move
  // itself when the placement code should hear of it.
  void set_outer_position(Point p) override {
    pos = p;
    calls.push_back("move");
  }
  void set_outer_size(Size s) override {
    size = s;
    calls.push_back("resize");
  }
  void maximize() override {
    maximized = true;
    calls.push_back("maximize");
  }
  void unmaximize() override {
    maximized = false;
    calls.push_back("unmaximize");
  }
  void unminimize() override {
    minimized = false;
    calls.push_back("unminimize");
  }
  void show() override {
    visible = true;
    calls.push_back("show");
  }
  void focus() override { calls.push_back("focus"); }
};

// Manual time: timers run when the test advances the clock past them.
class FakeHost : public PlacementHost {
 public:
  explicit FakeHost(fs::path file) : file_(std::move(file)) {}
  FakeWindow window;
  Clock::time_point t{};

  PlacementWindow* main_window() override { return &window; }
  std::optional<fs::path> placement_file_path() override { return file_; }
  Clock::time_point now() override { return t; }
  // The delay counts from the fake time. Timers due at the same moment keep the order they were
  // added in, as a multimap guarantees.
  void run_later(std::chrono::milliseconds delay, std::function<void()> fn) override {
    timers_.emplace(t + delay, std::move(fn));
  }
  void advance(std::chrono::milliseconds d) {
    Clock::time_point end = t + d;
    // Looks at the front again on each turn, so a timer added by a callback also runs in this call
    // if it is due by `end`.
    while (!timers_.empty() && timers_.begin()->first <= end) {
      auto it = timers_.begin();
      // now() has to show the timer's own due time while it runs, so that a delay it sets counts
      // from there and not from `end`.
      t = it->first;
      auto fn = std::move(it->second);
      timers_.erase(it);
      fn();
    }
    t = end;
  }

 private:
  fs::path file_;
  std::multimap<Clock::time_point, std::function<void()>> timers_;
};

std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class PlacementTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir.path() / std::string(kFileName); }
  void write_file(const Placement& p) { std::ofstream(file()) << placement_to_json(p); }

  TempDir dir;
  // Declared after `dir`, whose path it needs, and before `placement`, which is built from it:
  // members are built in this order and destroyed in reverse.
  FakeHost host{dir.path() / std::string(kFileName)};
  MainWindowPlacement placement{host};
  LogCapture logs{std::string(kLogTarget)};
};

TEST(PlacementFile, WritesCompactJsonAndReadsLeniently) {
  Placement p{{"DP-1", -1920, 0, 1920, 1080}, 40, -8, 1540, 880, true};
  EXPECT_EQ(placement_to_json(p),
            R"({"monitor":{"name":"DP-1","x":-1920,"y":0,"w":1920,"h":1080},"rel_x":40,"rel_y":-8,"w":1540,"h":880,"maximized":true})");
  EXPECT_EQ(placement_from_json(placement_to_json(p)), p);
  Placement unnamed = p;
  unnamed.monitor.name.reset();
  EXPECT_NE(placement_to_json(unnamed).find(R"("name":null)"), std::string::npos);

  // Key order and unknown keys do not matter, and the first text even leaves out the monitor's
  // name. 2147483648 is one more than a signed 32-bit integer holds.
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"maximized":false,"h":1,"w":2,"rel_y":3,"rel_x":4,"monitor":{"h":5,"w":6,"y":7,"x":8},"extra":[1]})", true},
      {R"({"monitor":{"name":null,"x":0,"y":0,"w":1,"h":1},"rel_x":0,"rel_y":0,"w":1,"h":1,"maximized":false})", true},
      {R"({"monitor":{"name":"a","x":0,"y":0,"w":1,"h":1},"rel_x":0,"rel_y":0,"w":1,"h":1})", false},  // no maximized
      {R"({"monitor":{"name":"a","x":0,"y":0,"w":1,"h":1},"rel_x":0,"rel_x":1,"rel_y":0,"w":1,"h":1,"maximized":false})",
       false},  // repeated key
      {R"({"monitor":{"name":"a","x":0,"x":2,"y":0,"w":1,"h":1},"rel_x":0,"rel_y":0,"w":1,"h":1,"maximized":false})",
       false},  // repeated key inside the monitor
      {R"({"monitor":{"name":"a","x":0,"y":0,"w":-1,"h":1},"rel_x":0,"rel_y":0,"w":1,"h":1,"maximized":false})",
       false},  // negative width
      {R"({"monitor":{"name":"a","x":0,"y":0,"w":1,"h":1},"rel_x":2147483648,"rel_y":0,"w":1,"h":1,"maximized":false})",
       false},  // beyond 32 bits
      {R"({"monitor":{"name":7,"x":0,"y":0,"w":1,"h":1},"rel_x":0,"rel_y":0,"w":1,"h":1,"maximized":false})", false},
      {R"({"monitor":{"name":"a","x":0,"y":0,"w":1,"h":1},"rel_x":0.5,"rel_y":0,"w":1,"h":1,"maximized":false})", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(placement_from_json(c.text).has_value(), c.readable) << c.text;
}

TEST(PlacementGeometry, FindsMonitorsAndClampsOffsets) {
  std::vector<MonitorKey> list{{"A", 0, 0, 1920, 1080}, {std::nullopt, 1920, 0, 1280, 1024}, {"B", 0, 1080, 800, 600}};
  EXPECT_EQ(find_monitor_for_key({"B", 5, 5, 800, 600}, list), &list[2]);                // name and size
  EXPECT_EQ(find_monitor_for_key({"gone", 1920, 0, 1280, 1024}, list), &list[1]);        // position and size
  EXPECT_EQ(find_monitor_for_key({"A", 9, 9, 1, 1}, list), &list[0]);                    // name alone
  EXPECT_EQ(find_monitor_for_key({std::nullopt, 9, 9, 1280, 1024}, list), nullptr);      // no name never matches by name

  // The window may overhang each edge by 16: at width 800 on 1920 the offsets run from -16 to 1920
  // - 800 + 16 = 1136.
  EXPECT_EQ(clamp_relative_offset(-500, 800, 1920), -16);
  EXPECT_EQ(clamp_relative_offset(1500, 800, 1920), 1136);
  EXPECT_EQ(clamp_relative_offset(300, 800, 1920), 300);
  // A window as wide as the monitor has no room to shift and goes to 0, not to the 16 that the
  // range above would give.
  EXPECT_EQ(clamp_relative_offset(300, 1920, 1920), 0);

  // The entries are not in list order: the unnamed monitor, written as ?, comes before A.
  // describe_monitors keeps the order it is given and marks the primary one.
  EXPECT_EQ(monitor_topology_signature(list), "?@1920,0,1280x1024|A@0,0,1920x1080|B@0,1080,800x600");
  EXPECT_EQ(describe_monitors({list[0], list[1]}, list[0]), "[主]A@(0,0) 1920x1080, ?@(1920,0) 1280x1024");
}

TEST_F(PlacementTest, RestorePutsTheWindowBackOnItsMonitor) {
  // Saved offset (200,5000) and size 3000x700 on the right monitor. The height fits, so y becomes
  // 1440 - 700 + 16 = 756.
  write_file({kRight, 200, 5000, 3000, 700, true});
  placement.restore_main_window_placement();
  // Wider than the monitor: cut to it and put at its left edge; the offset is clamped.
  EXPECT_EQ(host.window.size.w, 2560u);
  EXPECT_EQ(host.window.size.h, 700u);
  EXPECT_EQ(host.window.pos.x, 1920);
  EXPECT_EQ(host.window.pos.y, 1440 - 700 + 16);
  EXPECT_EQ(host.window.calls, (std::vector<std::string>{"move", "resize", "maximize"}));
  EXPECT_TRUE(logs.contains("[winpos] 启动：放回 HDMI-1@(1920,0) 2560x1440 (1920,756) 2560x700 最大化"));
}

TEST_F(PlacementTest, RestoreWithoutFileOrMonitorKeepsTheDefaultGeometry) {
  placement.restore_main_window_placement();
  EXPECT_TRUE(logs.contains("上次位置：无记录"));
  EXPECT_TRUE(host.window.calls.empty());

  write_file({{"gone", 5000, 0, 1024, 768}, 10, 10, 800, 600, false});
  placement.restore_main_window_placement();
  EXPECT_TRUE(logs.contains("[winpos] 启动：上次所在的屏已不在，走默认几何"));
  EXPECT_TRUE(host.window.calls.empty());
  EXPECT_EQ(placement.last_user_placement()->monitor.name, "gone");  // kept for a later correction
}

TEST_F(PlacementTest, RecordingSavesOnceAfterTheMovesSettle) {
  placement.restore_main_window_placement();
  // Starts the first save, due at 800 ms. The loop then sends an event every 50 ms up to 500 ms,
  // so the newest save is due at 1300 ms and the older ones must write nothing when their time
  // comes.
  placement.record_user_placement("启动显示后");
  EXPECT_TRUE(logs.contains("[winpos] 记录用户态位置（启动显示后，换了屏）：屏 DP-1@(0,0) 1920x1080 偏移(100,100) 1540x880"));
  for (int i = 1; i <= 10; ++i) {
    host.advance(50ms);
    host.window.pos = {100 + i, 100};
    placement.on_main_window_event(WindowEvent::Moved, host.window.pos);
  }
  host.advance(799ms);  // every save but the newest has come due
  EXPECT_FALSE(fs::exists(file()));
  host.advance(1ms);
  EXPECT_EQ(read(file()),
            R"({"monitor":{"name":"DP-1","x":0,"y":0,"w":1920,"h":1080},"rel_x":110,"rel_y":100,"w":1540,"h":880,"maximized":false})");
}

TEST_F(PlacementTest, MaximisingRecordsTheSizeToRestoreTo) {
  placement.restore_main_window_placement();
  host.window.maximized = true;
  placement.record_user_placement("窗口移动/缩放");
  // With no normal geometry recorded yet, 1920x1080 gives 1440x810 at ((1920-1440)/2,
  // (1080-810)/2) = (240,135). The window's own (100,100) and 1540x880 are not taken while it is
  // maximised.
  EXPECT_EQ(placement.last_user_placement(), (Placement{kLeft, 240, 135, 1440, 810, true}));  // 3/4, centred

  host.window.maximized = false;
  placement.record_user_placement("窗口移动/缩放");
  host.window.maximized = true;
  placement.record_user_placement("窗口移动/缩放");
  // Now a normal geometry is known, so maximising keeps it and changes only the flag.
  EXPECT_EQ(placement.last_user_placement(), (Placement{kLeft, 100, 100, 1540, 880, true}));
}

TEST_F(PlacementTest, MovesWhileMinimisedOrHiddenAreNotRecorded) {
  placement.restore_main_window_placement();
  placement.record_user_placement("启动显示后");
  auto before = placement.last_user_placement();

  host.window.minimized = true;
  placement.on_main_window_event(WindowEvent::Resized);
  EXPECT_TRUE(logs.contains("[winpos] 最小化；最后用户态位置：屏 DP-1@(0,0) 1920x1080 偏移(100,100) 1540x880"));
  std::size_t lines = logs.messages().size();
  host.window.pos = {-32000, -32000};
  placement.on_main_window_event(WindowEvent::Moved, host.window.pos);
  EXPECT_EQ(logs.messages().size(), lines);  // a parked window is not even logged

  host.window.minimized = false;
  host.window.visible = false;
  placement.on_main_window_event(WindowEvent::Resized);  // leaves the minimised state
  EXPECT_TRUE(logs.contains("[winpos] 从最小化恢复（任务栏 / 二次启动 / 系统还原）"));
  host.window.pos = {300, 200};
  placement.on_main_window_event(WindowEvent::Moved, host.window.pos);
  EXPECT_TRUE(logs.contains("[winpos] 窗口在隐藏期间被移动到 (300,200)（非用户操作，多半是系统在搬）；屏=DP-1@(0,0) 1920x1080"));
  EXPECT_EQ(placement.last_user_placement(), before);
}

TEST_F(PlacementTest, TopologyChangesPutTheWindowBackAfterTheySettle) {
  placement.restore_main_window_placement();
  host.window.pos = {2000, 100};  // on the right monitor
  placement.record_user_placement("启动显示后");

  // The right monitor is unplugged; the system moves the window to the left one.
  host.window.monitor_list = {kLeft};
  host.window.pos = {50, 60};
  placement.on_main_window_event(WindowEvent::Moved, host.window.pos);
  EXPECT_TRUE(logs.contains("[winpos] 显示器拓扑变化：[[主]DP-1@(0,0) 1920x1080]"));
  EXPECT_EQ(placement.last_user_placement()->monitor, kRight);  // the system's move is not the user's

  // Plugged back before the correction runs: the window returns to it.
  host.window.monitor_list = {kLeft, kRight};
  // No event tells of the monitor's return: the pending correction reads the monitor list when it
  // runs and computes 1920 + 80 = 2000.
  host.advance(1700ms);
  EXPECT_TRUE(logs.contains("[winpos] 纠偏（显示器变化沉降后）：放回记录的屏 → HDMI-1@(1920,0) 2560x1440 (2000,100)"));
  EXPECT_EQ(host.window.pos.x, 2000);

  // Replaced by another monitor: centred on the primary one.
  host.window.monitor_list = {kLeft, {"DP-2", 1920, 0, 1280, 1024}};
  // DP-2 sits where the right monitor was, but has another name and size, so no match is found.
  // Centring 1540x880 on the primary gives x = (1920-1540)/2 = 190 and y = (1080-880)/2 = 100.
  placement.on_main_window_event(WindowEvent::Moved, host.window.pos);
  host.advance(1700ms);
  EXPECT_TRUE(logs.contains("记录的屏已不在，退回主屏居中 → DP-1@(0,0) 1920x1080 (190,100)"));
}

TEST_F(PlacementTest, ShowingTheWindowCorrectsItFirst) {
  placement.restore_main_window_placement();
  placement.record_user_placement("启动显示后");
  host.window.pos = {3000, 300};
  host.window.visible = false;
  host.window.calls.clear();
  placement.show_main_window("二次启动");
  EXPECT_TRUE(logs.contains("[winpos] 唤回主窗口（二次启动）：pos=(3000,300) size=1540x880 屏=HDMI-1@(1920,0) 2560x1440 "
                            "visible=false min=false max=false"));
  // There is no resize because the size already matches. The move comes before show, so the window
  // does not first appear at the wrong place; unminimize is called although the window was not
  // minimised.
  EXPECT_EQ(host.window.calls, (std::vector<std::string>{"move", "unminimize", "show", "focus"}));
  EXPECT_EQ(host.window.pos.x, 100);
}

}  // namespace
}  // namespace scrivane::shell::placement
