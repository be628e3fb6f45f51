/*
 * Remembers where the main window was as a monitor plus an offset on it, and brings the window
 * back there after a start, a restore from minimised or a change of monitors. Window events enter
 * through on_main_window_event, which records the present geometry or schedules a correction. A
 * recorded placement reaches its JSON file through a delayed save. Events and delayed callbacks
 * share the state under mu_, which is not held across window calls or file access.
 */
#include "shell/main_window_placement.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/file_write.h"
#include "shared/log.h"

namespace scrivane::shell::placement {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// How long after this code places the window a move counts as its own; this only affects the log
// text for a hidden or minimised window.
constexpr auto kSelfPlacementWindow = 500ms;
// A drag produces many placements; the delay lets them end in one write.
constexpr auto kSaveDelay = 800ms;
// Recording is refused for this long after a monitor change. It is shorter than the 1700 ms
// correction delay, so a correction that moves nothing can still record.
constexpr auto kTopologySettle = 1500ms;

// Saturates instead of wrapping; callers do their sums in 64 bits first.
std::int32_t to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The absolute position of an offset on a monitor, clamped for the window.
Point absolute_on(const MonitorKey& m, std::int32_t rel_x, std::int32_t rel_y, std::uint32_t w, std::uint32_t h) {
  // On a 1920 wide monitor at x = 1920, an 800 wide window with offset 100 lands at 2020; offset
  // 2000 is cut to 1136 and lands at 3056.
  return {to_i32(std::int64_t{m.x} + clamp_relative_offset(rel_x, w, m.w)),
          to_i32(std::int64_t{m.y} + clamp_relative_offset(rel_y, h, m.h))};
}

// A window larger than the monitor gets 0, where the plain unsigned subtraction would wrap. 1920
// and 1440 give 240.
std::int32_t centred(std::uint32_t msize, std::uint32_t size) {
  return static_cast<std::int32_t>((msize > size ? msize - size : 0) / 2);
}

// Leaves `out` untouched unless the key holds an integer that fits T; 1.0 is a float to the parser
// and is refused.
template <class T>
bool read_int(const json& obj, const char* key, T& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return false;
  // The parser keeps non-negative integers as unsigned, so a value beyond the int64 range must be
  // compared before any signed conversion.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(v);
    return true;
  }
  auto v = it->get<std::int64_t>();
  // For an unsigned T the lower bound is 0, so a width of -1 is refused here.
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    return false;
  out = static_cast<T>(v);
  return true;
}

// A file that cannot be opened gives nullopt; an empty one gives an empty string, which
// placement_from_json then refuses.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return text;
}

// Writes beside the file and renames over it, so a crash never leaves half a file.
}  // namespace

// The keys are written in the order set here. A monitor without a name is written as null, which
// placement_from_json accepts.
std::string placement_to_json(const Placement& p) {
  nlohmann::ordered_json monitor;
  monitor["name"] = p.monitor.name ? nlohmann::ordered_json(*p.monitor.name) : nlohmann::ordered_json(nullptr);
  monitor["x"] = p.monitor.x;
  monitor["y"] = p.monitor.y;
  monitor["w"] = p.monitor.w;
  monitor["h"] = p.monitor.h;
  nlohmann::ordered_json j;
  j["monitor"] = std::move(monitor);
  j["rel_x"] = p.rel_x;
  j["rel_y"] = p.rel_y;
  j["w"] = p.w;
  j["h"] = p.h;
  j["maximized"] = p.maximized;
  return j.dump();  // throws on a monitor name that is not UTF-8
}

// One missing, mistyped or out-of-range field refuses the whole text. Only the monitor's name may
// be absent or null; unknown keys are ignored.
std::optional<Placement> placement_from_json(std::string_view text) {
  // One set of seen keys per open object: a repeated key refuses the file.
  std::vector<std::set<std::string>> seen;
  bool repeated = false;
  // The parsed value would not show a repeated key, so the callback watches for it. "w" may stand
  // both in the monitor and at the top level, because each object has its own set.
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: seen.emplace_back(); break;
      case json::parse_event_t::object_end: if (!seen.empty()) seen.pop_back(); break;
      case json::parse_event_t::key:
        if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second) repeated = true;
        break;
      default: break;
    }
    return true;
  };
  // The last argument turns exceptions off; malformed text comes back as a discarded value.
  json j = json::parse(text.begin(), text.end(), cb, false);
  if (repeated || j.is_discarded() || !j.is_object()) return std::nullopt;

  Placement p;
  auto mon = j.find("monitor");
  if (mon == j.end() || !mon->is_object()) return std::nullopt;
  if (auto name = mon->find("name"); name != mon->end()) {
    if (name->is_string()) p.monitor.name = name->get<std::string>();
    else if (!name->is_null()) return std::nullopt;
  }
  if (!read_int(*mon, "x", p.monitor.x) || !read_int(*mon, "y", p.monitor.y) || !read_int(*mon, "w", p.monitor.w) ||
      !read_int(*mon, "h", p.monitor.h))
    return std::nullopt;
  if (!read_int(j, "rel_x", p.rel_x) || !read_int(j, "rel_y", p.rel_y) || !read_int(j, "w", p.w) ||
      !read_int(j, "h", p.h))
    return std::nullopt;
  auto max = j.find("maximized");
  if (max == j.end() || !max->is_boolean()) return std::nullopt;
  p.maximized = max->get<bool>();
  return p;
}

std::string describe_monitor(const MonitorKey& m) {
  return fmt::format("{}@({},{}) {}x{}", m.name ? *m.name : "?", m.x, m.y, m.w, m.h);
}

std::string describe_monitors(const std::vector<MonitorKey>& list, const std::optional<MonitorKey>& primary) {
  std::string out;
  for (const auto& m : list) {
    if (!out.empty()) out += ", ";
    if (primary && *primary == m) out += "[主]";
    out += describe_monitor(m);
  }
  return out;
}

std::string describe_placement(const Placement& p) {
  return fmt::format("屏 {} 偏移({},{}) {}x{}{}", describe_monitor(p.monitor), p.rel_x, p.rel_y, p.w, p.h,
                     p.maximized ? " 最大化" : "");
}

// Sorting makes the result independent of the order in which monitors are listed, so only a
// changed name, position or size, or a monitor added or removed, alters it.
std::string monitor_topology_signature(const std::vector<MonitorKey>& list) {
  std::vector<std::string> parts;
  for (const auto& m : list) parts.push_back(fmt::format("{}@{},{},{}x{}", m.name ? *m.name : "?", m.x, m.y, m.w, m.h));
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += "|";
    out += p;
  }
  return out;
}

// Goes from the strictest match to the loosest, each over the whole list: name and size, then
// position and size, then name alone. A monitor moved in the layout is thus found by the first
// pass, a renamed one by the second and one with a new resolution by the third. The result points
// into `list`, which must outlive it.
const MonitorKey* find_monitor_for_key(const MonitorKey& key, const std::vector<MonitorKey>& list) {
  auto same_name = [&](const MonitorKey& m) { return m.name && key.name && *m.name == *key.name; };
  for (const auto& m : list)
    if (same_name(m) && m.w == key.w && m.h == key.h) return &m;
  for (const auto& m : list)
    if (m.x == key.x && m.y == key.y && m.w == key.w && m.h == key.h) return &m;
  for (const auto& m : list)
    if (same_name(m)) return &m;
  return nullptr;
}

// Lets the window reach 16 pixels past either edge: 800 on 1920 allows -16 to 1136.
std::int32_t clamp_relative_offset(std::int32_t rel, std::uint32_t size, std::uint32_t msize) {
  // Without this, a much larger window would put the upper bound below -16, which std::clamp does
  // not allow.
  if (size >= msize) return 0;
  std::int64_t hi = std::int64_t{msize} - std::int64_t{size} + 16;
  return to_i32(std::clamp<std::int64_t>(rel, -16, hi));
}

std::string MainWindowPlacement::describe_window_state(PlacementWindow& w) {
  auto pos = w.outer_position();
  auto size = w.outer_size();
  auto mon = w.current_monitor();
  return fmt::format("pos={} size={} 屏={} visible={} min={} max={}",
                     pos ? fmt::format("({},{})", pos->x, pos->y) : "?",
                     size ? fmt::format("{}x{}", size->w, size->h) : "?", mon ? describe_monitor(*mon) : "无",
                     w.is_visible(), w.is_minimized(), w.is_maximized());
}

std::optional<Placement> MainWindowPlacement::last_user_placement() {
  std::lock_guard lock(mu_);
  return last_user_placement_;
}

void MainWindowPlacement::restore_main_window_placement() {
  PlacementWindow* w = host_.main_window();
  if (!w) return;
  auto monitors = w->monitors();
  std::optional<Placement> loaded;
  if (auto path = host_.placement_file_path())
    if (auto text = read_file(*path)) loaded = placement_from_json(*text);
  bool minimized = w->is_minimized();
  {
    std::lock_guard lock(mu_);
    // Seeded here so that a monitor change before the first window event is still noticed.
    topology_signature_ = monitor_topology_signature(monitors);
    minimized_ = minimized;
    last_user_placement_ = loaded;
  }
  log::info(kLogTarget, "[winpos] 启动：显示器 [{}]；上次位置：{}；窗口初始 {}",
            describe_monitors(monitors, w->primary_monitor()), loaded ? describe_placement(*loaded) : "无记录",
            describe_window_state(*w));
  if (!loaded) return;
  const MonitorKey* m = find_monitor_for_key(loaded->monitor, monitors);
  // The window stays where it is, but the loaded placement remains remembered, so a later
  // correction can use it if the monitor returns before a new one is recorded.
  if (!m) {
    log::info(kLogTarget, "[winpos] 启动：上次所在的屏已不在，走默认几何");
    return;
  }
  // The size is settled first because the position is clamped against it.
  std::uint32_t width = std::min(loaded->w, m->w), height = std::min(loaded->h, m->h);
  Point pos = absolute_on(*m, loaded->rel_x, loaded->rel_y, width, height);
  {
    std::lock_guard lock(mu_);
    self_placement_until_ = host_.now() + kSelfPlacementWindow;
  }
  w->set_outer_position(pos);
  w->set_outer_size({width, height});
  // Comes after position and size, so that those are applied to the normal, not the maximised,
  // window.
  if (loaded->maximized) w->maximize();
  log::info(kLogTarget, "[winpos] 启动：放回 {} ({},{}) {}x{}{}", describe_monitor(*m), pos.x, pos.y, width, height,
            loaded->maximized ? " 最大化" : "");
}

// Takes the window's present geometry as the one to return to, unless it is hidden, minimised or
// still settling, and schedules a save if it differs from the last.
void MainWindowPlacement::record_user_placement(std::string_view reason) {
  PlacementWindow* w = host_.main_window();
  if (!w || !w->is_visible() || w->is_minimized()) return;
  auto mon = w->current_monitor();
  auto pos = w->outer_position();
  auto size = w->outer_size();
  if (!mon || !pos || !size) return;
  bool maximized = w->is_maximized();

  Placement next;
  bool monitor_changed = false;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mu_);
    // Until a pending correction has run, the geometry may not be the user's; storing it would
    // overwrite the very placement the correction needs.
    if (minimized_ || correction_pending_) return;
    if (topology_changed_at_ && host_.now() - *topology_changed_at_ < kTopologySettle) return;
    const auto& prev = last_user_placement_;
    if (!maximized) {
      next = {*mon, to_i32(std::int64_t{pos->x} - mon->x), to_i32(std::int64_t{pos->y} - mon->y), size->w, size->h,
              false};
    } else if (!prev) {
      // Maximised with no earlier record: a normal size of three quarters is made up, so 1920x1080
      // gives 1440x810 at offset (240,135).
      std::uint32_t nw = static_cast<std::uint32_t>(std::uint64_t{mon->w} * 3 / 4);
      std::uint32_t nh = static_cast<std::uint32_t>(std::uint64_t{mon->h} * 3 / 4);
      next = {*mon, centred(mon->w, nw), centred(mon->h, nh), nw, nh, true};
    } else if (prev->monitor == *mon) {
      // The maximised geometry is not stored; the earlier normal size and offset stay, and only
      // the flag changes.
      next = *prev;
      next.maximized = true;
    } else {
      // The old offset belongs to another monitor, so the old size is cut to fit and centred:
      // 1000x700 on 1920x1080 gets (460,190).
      std::uint32_t nw = std::min(prev->w, mon->w), nh = std::min(prev->h, mon->h);
      next = {*mon, centred(mon->w, nw), centred(mon->h, nh), nw, nh, true};
    }
    if (prev && *prev == next) return;
    // `prev` refers to last_user_placement_ itself, so this comparison must precede the
    // assignment.
    monitor_changed = !prev || prev->monitor != next.monitor;
    last_user_placement_ = next;
    generation = ++save_generation_;
  }
  if (monitor_changed)
    log::info(kLogTarget, "[winpos] 记录用户态位置（{}，换了屏）：{}", reason, describe_placement(next));
  else
    log::debug(kLogTarget, "[winpos] 记录用户态位置（{}）：{}", reason, describe_placement(next));
  save_later(generation);
}

// Every recorded change schedules its own callback, but only the one holding the newest generation
// writes: of 5, 6 and 7, the first two return early.
void MainWindowPlacement::save_later(std::uint64_t generation) {
  // The callback keeps `this`, so the object must still exist when it runs.
  host_.run_later(kSaveDelay, [this, generation] {
    std::optional<Placement> copy;
    {
      std::lock_guard lock(mu_);
      if (save_generation_ != generation) return;  // a newer placement has its own save
      copy = last_user_placement_;
    }
    auto path = host_.placement_file_path();
    if (!copy || !path) return;
    std::error_code ec;
    // An error here is not reported by itself; without the directory, the write below fails and is
    // logged.
    fs::create_directories(path->parent_path(), ec);
    std::string text;
    try {
      text = placement_to_json(*copy);
    } catch (const std::exception& e) {
      log::warn(kLogTarget, "[winpos] 序列化窗口位置失败: {}", e.what());
      return;
    }
    if (auto written = write_file_replacing(*path, text); !written)
      log::warn(kLogTarget, "[winpos] 保存窗口位置失败（下次启动按默认居中）: {}", written.error().display());
  });
}

// Blocks recording from now until the callback runs, then corrects the window or, if nothing was
// moved, records where it is.
void MainWindowPlacement::schedule_placement_correction(std::chrono::milliseconds delay, std::string reason) {
  {
    std::lock_guard lock(mu_);
    correction_pending_ = true;
  }
  host_.run_later(delay, [this, reason = std::move(reason)] {
    {
      std::lock_guard lock(mu_);
      // Must be cleared before the calls below, since record_user_placement refuses while it is
      // set.
      correction_pending_ = false;
    }
    PlacementWindow* w = host_.main_window();
    if (!w) return;
    if (w->is_visible() && !w->is_minimized()) {
      if (!correct_window_placement(reason)) record_user_placement(reason);
    } else {
      log::info(kLogTarget, "[winpos] {}：窗口未显示，{}（等唤回时再纠偏）", reason, describe_window_state(*w));
    }
  });
}

// Answers true only if it moved the window. Being on the right monitor is enough: a different
// offset there is left alone.
bool MainWindowPlacement::correct_window_placement(std::string_view reason) {
  std::optional<Placement> placement;
  {
    std::lock_guard lock(mu_);
    placement = last_user_placement_;
  }
  if (!placement) {
    log::debug(kLogTarget, "[winpos] 纠偏跳过（{}）：还没有用户态位置记录", reason);
    return false;
  }
  PlacementWindow* w = host_.main_window();
  if (!w) return false;
  auto monitors = w->monitors();
  if (monitors.empty()) return false;
  const MonitorKey* found = find_monitor_for_key(placement->monitor, monitors);
  std::optional<MonitorKey> target;
  if (found) target = *found;
  else target = w->primary_monitor();
  if (!target) return false;
  if (auto cur = w->current_monitor(); cur && *cur == *target) {
    log::debug(kLogTarget, "[winpos] 纠偏跳过（{}）：已在目标屏 {}", reason, describe_monitor(*target));
    return false;
  }
  std::string before = describe_window_state(*w);
  bool was_maximized = w->is_maximized();
  // Un-maximised first so that the size read next is the normal one; it is maximised again once on
  // the target.
  if (was_maximized) w->unmaximize();
  auto size = w->outer_size();
  if (!size) return false;
  // A recorded offset has meaning only on its own monitor, so the fallback centres the window.
  std::int32_t off_x = found ? placement->rel_x : centred(target->w, size->w);
  std::int32_t off_y = found ? placement->rel_y : centred(target->h, size->h);
  Point pos = absolute_on(*target, off_x, off_y, size->w, size->h);
  {
    std::lock_guard lock(mu_);
    self_placement_until_ = host_.now() + kSelfPlacementWindow;
  }
  w->set_outer_position(pos);
  if (was_maximized) w->maximize();
  log::info(kLogTarget, "[winpos] 纠偏（{}）：{} → {} ({},{})；纠偏前 {}", reason,
            found ? "放回记录的屏" : "记录的屏已不在，退回主屏居中", describe_monitor(*target), pos.x, pos.y, before);
  return true;
}

// Corrects before showing, so that a hidden window is placed before it appears.
void MainWindowPlacement::show_main_window(std::string_view reason) {
  PlacementWindow* w = host_.main_window();
  if (!w) {
    log::warn(kLogTarget, "[winpos] 想唤回主窗口（{}），但找不到 label=main 的窗口", reason);
    return;
  }
  log::info(kLogTarget, "[winpos] 唤回主窗口（{}）：{}", reason, describe_window_state(*w));
  // A minimised window is corrected by its restore event instead.
  if (!w->is_minimized()) correct_window_placement(reason);
  w->unminimize();
  w->show();
  w->focus();
}

// Handles a monitor change first, then a switch into or out of minimised, and records last, so
// that the first two can hold back the recording.
void MainWindowPlacement::on_main_window_event(WindowEvent event, std::optional<Point> moved_to) {
  PlacementWindow* w = host_.main_window();
  if (!w) return;
  auto monitors = w->monitors();
  // An empty list is ignored; otherwise losing and regaining the same monitors would count as two
  // changes.
  if (!monitors.empty()) {
    std::string sig = monitor_topology_signature(monitors);
    bool changed = false;
    {
      std::lock_guard lock(mu_);
      if (!topology_signature_) {
        topology_signature_ = sig;
      } else if (*topology_signature_ != sig) {
        topology_signature_ = sig;
        topology_changed_at_ = host_.now();
        changed = true;
      }
    }
    if (changed) {
      log::info(kLogTarget, "[winpos] 显示器拓扑变化：[{}]；窗口此刻 {}",
                describe_monitors(monitors, w->primary_monitor()), describe_window_state(*w));
      // Marks the correction as pending at once, so the recording further down in this same event
      // is refused.
      schedule_placement_correction(1700ms, "显示器变化沉降后");
    }
  }
  bool minimized = w->is_minimized();
  bool visible = w->is_visible();
  bool was_minimized;
  {
    std::lock_guard lock(mu_);
    was_minimized = minimized_;
    minimized_ = minimized;
  }
  if (was_minimized && !minimized) {
    log::info(kLogTarget, "[winpos] 从最小化恢复（任务栏 / 二次启动 / 系统还原）：{}", describe_window_state(*w));
    schedule_placement_correction(120ms, "最小化恢复");
    // Leaves before recording, as the geometry just restored has yet to be corrected.
    return;
  }
  if (!was_minimized && minimized) {
    // Takes mu_ itself, so it has to be called outside the locked block above.
    auto last = last_user_placement();
    log::info(kLogTarget, "[winpos] 最小化；最后用户态位置：{}", last ? describe_placement(*last) : "无记录");
  }
  if (event == WindowEvent::Moved) {
    if (visible && !minimized) {
      if (moved_to) log::debug(kLogTarget, "[winpos] Moved ({},{})", moved_to->x, moved_to->y);
      record_user_placement("窗口移动/缩放");
    } else if (moved_to && moved_to->x >= -29999 && moved_to->y >= -29999) {
      // A move while hidden or minimised is only logged; the remembered placement stays as it was.
      bool ours;
      {
        std::lock_guard lock(mu_);
        ours = self_placement_until_ && host_.now() < *self_placement_until_;
      }
      auto mon = w->current_monitor();
      log::info(kLogTarget, "[winpos] 窗口在{}期间被移动到 ({},{})（{}）；屏={}", minimized ? "最小化" : "隐藏",
                moved_to->x, moved_to->y, ours ? "本模块摆位" : "非用户操作，多半是系统在搬",
                mon ? describe_monitor(*mon) : "无");
    }
    return;
  }
  // Other events record too, because the size and maximised state are read from the window, not
  // from the event.
  if (visible && !minimized) record_user_placement("窗口移动/缩放");
}

}  // namespace scrivane::shell::placement
