#include "ferrowick/window_memory/glue.h"

#include <cmath>
#include <limits>

#include "shared/atomic_file.h"
#include "shared/logging.h"

namespace ferrowick::window_memory {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettleQuiet = 1500ms;       // no recording this soon after a monitor change
constexpr auto kForeignMonitorQuiet = 30s;  // nor a move onto another monitor this soon
constexpr auto kMinimizedBeforeChange = 2s;
constexpr auto kSaveDelay = 800ms;
constexpr std::int64_t kInPlaceTolerance = 4;

auto logger() { return quarnelle::module_logger("ferrowick::window_memory::glue"); }

bool within(std::int64_t a, std::int64_t b) { return std::llabs(a - b) <= kInPlaceTolerance; }

}  // namespace

WindowMemory::WindowMemory(WindowMemoryEnv env) : env_(std::move(env)) {}

WindowHost* WindowMemory::main_window() {
  std::string label;
  {
    std::lock_guard guard(lock_);
    if (!state_) return nullptr;
    label = state_->label;
  }
  return env_.find_window ? env_.find_window(label) : nullptr;
}

WindowSnapshot WindowMemory::snapshot(WindowHost& window) {
  WindowSnapshot s;
  s.position = window.outer_position();
  s.size = window.outer_size();
  s.monitor = window.current_monitor();
  s.visible = window.is_visible();
  s.minimized = window.is_minimized();
  s.maximized = window.is_maximized();
  return s;
}

void WindowMemory::apply_geometry(WindowHost& window, Point position, Size size) {
  window.set_position(position);
  const auto outer = window.outer_size();
  const auto inner = window.inner_size();
  if (outer && inner) {
    // Lower the inner size by the frame so that the outer size comes out right.
    const std::uint32_t frame_w = outer->w > inner->w ? outer->w - inner->w : 0;
    const std::uint32_t frame_h = outer->h > inner->h ? outer->h - inner->h : 0;
    size.w = size.w > frame_w ? size.w - frame_w : 0;
    size.h = size.h > frame_h ? size.h - frame_h : 0;
  }
  window.set_inner_size(size);
  window.set_position(position);
}

void WindowMemory::init_window_memory(const WindowMemoryOptions& options) {
  std::optional<std::filesystem::path> directory = options.directory ? options.directory : env_.config_dir;
  std::optional<std::filesystem::path> path;
  if (directory) path = *directory / kMemoryFileName;
  Memory memory;
  if (path) {
    if (auto text = quarnelle::read_file_bytes(*path)) memory = parse_memory(*text).value_or(Memory{});
  }
  std::optional<Size> minimum;
  if (env_.minimum_logical_size) minimum = env_.minimum_logical_size(options.label);
  {
    std::lock_guard guard(lock_);
    if (state_) return;  // registered once; a second call keeps what is there
    state_.emplace();
    state_->label = options.label;
    state_->minimum_logical_size = minimum;
    state_->file_path = path;
  }
  WindowHost* window = main_window();
  if (!window) {
    std::lock_guard guard(lock_);
    state_->memory = memory;
    return;
  }

  const auto monitors = window->monitors();
  const auto keys = keys_of(monitors);
  const std::string combo = monitor_combo_key(keys);
  const auto primary = window->primary_monitor();

  bool migrated = false;
  if (memory.layouts.empty() && path) {
    if (auto text = quarnelle::read_file_bytes(path->parent_path() / kOldPlacementFileName)) {
      if (auto old = parse_placement(*text)) {
        auto found = find_recorded_monitor(old->monitor, monitors);
        if (found && primary && *found == primary->key) {
          remember_placement(memory, combo, *old);
          migrated = true;
        }
      }
    }
  }
  std::optional<Slot> slot;
  if (auto it = memory.layouts.find(combo); it != memory.layouts.end()) slot = it->second;
  const bool minimized = window->is_minimized();

  std::uint64_t generation = 0;
  {
    std::lock_guard guard(lock_);
    state_->signature = monitor_signature(keys);
    state_->was_minimized = minimized;
    state_->memory = memory;
    generation = ++state_->save_generation;
  }
  if (migrated) schedule_save(generation);

  std::optional<MonitorKey> primary_key;
  if (primary) primary_key = primary->key;
  logger()->info("[winpos] 启动：显示器 [{}]；组合 {} 的记录：{}；窗口初始 {}", describe_monitors(keys, primary_key),
                 combo, slot ? format_placement(slot->placement) : "无", describe_window(snapshot(*window)));

  if (!slot) return;
  auto target = find_recorded_monitor(slot->placement.monitor, monitors);
  if (!target) return;
  const Placement& p = slot->placement;
  const Size size = fit_size(*target, {p.w, p.h}, monitors);
  const Point position = place_position(*target, p.rel_x, p.rel_y, size);
  apply_geometry(*window, position, size);
  if (p.maximized) window->maximize();
  logger()->info("[winpos] 启动：放回 {} ({},{}) {}x{}{}", describe_monitor(*target), position.x, position.y, size.w,
                 size.h, p.maximized ? " 最大化" : "");
}

void WindowMemory::record_placement(const std::string& reason) {
  WindowHost* window = main_window();
  if (!window || !window->is_visible() || window->is_minimized()) return;
  const auto monitors = window->monitors();
  const auto current = window->current_monitor();
  if (monitors.empty() || !current) return;
  const auto position = window->outer_position();
  const auto size = window->outer_size();
  if (!position || !size) return;
  const bool maximized = window->is_maximized();
  const std::string combo = monitor_combo_key(keys_of(monitors));

  std::optional<Size> minimum;
  {
    std::lock_guard guard(lock_);
    minimum = state_->minimum_logical_size;
  }
  if (!maximized && minimum) {
    // The desktop may shrink the window below its minimum (a smaller monitor
    // arriving); such a size is not the user's choice.
    const auto inner = window->inner_size();
    const auto scale = window->scale_factor();
    if (inner && scale && *scale > 0 &&
        (inner->w / *scale + 1 < minimum->w || inner->h / *scale + 1 < minimum->h)) {
      return;
    }
  }

  const auto now = env_.now();
  std::optional<Placement> previous;
  Placement placement;
  std::uint64_t generation = 0;
  {
    std::lock_guard guard(lock_);
    auto& s = *state_;
    if (s.was_minimized) return;
    if (s.pending_settle > 0 || (s.screen_changed_at && now - *s.screen_changed_at < kSettleQuiet)) return;
    const auto it = s.memory.layouts.find(combo);
    const Slot* slot = it == s.memory.layouts.end() ? nullptr : &it->second;
    placement = placement_for_record(*current, *position, *size, maximized, slot);
    if (slot) {
      if (slot->placement == placement) return;
      if (!same_monitor(placement.monitor, slot->placement.monitor) && s.screen_changed_at &&
          now - *s.screen_changed_at < kForeignMonitorQuiet) {
        return;
      }
      previous = slot->placement;
    }
    remember_placement(s.memory, combo, placement);
    generation = ++s.save_generation;
  }
  if (!previous || !(previous->monitor == placement.monitor)) {
    logger()->info("[winpos] 记录位置（{}，组合 {}）：{}", reason, combo, format_placement(placement));
  }
  schedule_save(generation);
}

bool WindowMemory::correct_placement(const std::string& reason) {
  WindowHost* window = main_window();
  if (!window) return false;
  const auto monitors = window->monitors();
  if (monitors.empty()) return false;
  const std::string combo = monitor_combo_key(keys_of(monitors));
  std::optional<Slot> slot;
  {
    std::lock_guard guard(lock_);
    if (!state_) return false;
    if (auto it = state_->memory.layouts.find(combo); it != state_->memory.layouts.end()) slot = it->second;
  }
  const auto current = window->current_monitor();
  const auto size = window->outer_size();
  if (!size) return false;
  const auto primary = window->primary_monitor();
  const double primary_scale = primary ? primary->scale_factor : 1.0;
  const double window_scale = window->scale_factor().value_or(1.0);
  const double ratio = window_scale > 0 ? primary_scale / window_scale : 1.0;
  const bool maximized = window->is_maximized();
  const auto position = maximized ? std::nullopt : window->outer_position();

  MonitorKey target;
  Point offsets;
  Size target_size;
  bool maximize_after = false;
  std::string label;
  std::optional<MonitorKey> recorded = slot ? find_recorded_monitor(slot->placement.monitor, monitors) : std::nullopt;
  if (recorded) {
    const Placement& p = slot->placement;
    target_size = {std::min(recorded->w, p.w), std::min(recorded->h, p.h)};
    bool in_place = true;
    if (!maximized && position) {
      in_place = within(position->x - recorded->x, p.rel_x) && within(position->y - recorded->y, p.rel_y) &&
                 within(size->w, target_size.w) && within(size->h, target_size.h);
    }
    if (in_place && current && same_monitor(*current, *recorded)) {
      logger()->debug("[winpos] 纠偏跳过（{}）：已在该在的屏上", reason);
      return false;
    }
    target = *recorded;
    offsets = {p.rel_x, p.rel_y};
    maximize_after = p.maximized;
    label = "放回记录的屏";
  } else {
    if (!primary || (current && same_monitor(*current, primary->key))) {
      logger()->debug("[winpos] 纠偏跳过（{}）：已在该在的屏上", reason);
      return false;
    }
    target = primary->key;
    auto scaled = [&](std::uint32_t v) {
      const double r = std::round(static_cast<double>(v) * ratio);
      return static_cast<std::uint32_t>(std::clamp(r, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
    };
    target_size = {std::min(scaled(size->w), target.w), std::min(scaled(size->h), target.h)};
    offsets = {centred_offset(target.w, target_size.w), centred_offset(target.h, target_size.h)};
    maximize_after = !slot && maximized;
    label = slot ? "记录的屏未连接，放主屏" : "没有记录，放主屏";
  }

  const std::string before = describe_window(snapshot(*window));
  if (maximized) window->unmaximize();
  const Size fitted = fit_size(target, target_size, monitors);
  const Point placed = place_position(target, offsets.x, offsets.y, fitted);
  apply_geometry(*window, placed, fitted);
  if (maximize_after) window->maximize();
  logger()->info("[winpos] 纠偏（{}，组合 {}）：{} {} ({},{})；纠偏前 {}", reason, combo, label, describe_monitor(target),
                 placed.x, placed.y, before);
  return true;
}

void WindowMemory::on_window_geometry_event() {
  WindowHost* window = main_window();
  if (!window) return;
  const auto monitors = window->monitors();
  bool screens_changed = false;
  if (!monitors.empty()) {
    const std::string signature = monitor_signature(keys_of(monitors));
    std::lock_guard guard(lock_);
    if (!state_->signature) {
      state_->signature = signature;
    } else if (*state_->signature != signature) {
      state_->signature = signature;
      state_->screen_changed_at = env_.now();
      screens_changed = true;
    }
  }
  if (screens_changed) {
    std::optional<MonitorKey> primary;
    if (auto p = window->primary_monitor()) primary = p->key;
    logger()->info("[winpos] 显示器拓扑变化：[{}]；窗口此刻 {}", describe_monitors(keys_of(monitors), primary),
                   describe_window(snapshot(*window)));
    schedule_settle_check(1700ms, kReasonScreensSettled);
    schedule_settle_check(6000ms, kReasonScreensSettled);
  }

  const bool minimized = window->is_minimized();
  const bool visible = window->is_visible();
  bool was_minimized = false;
  {
    std::lock_guard guard(lock_);
    if (minimized && !state_->was_minimized) state_->minimized_at = env_.now();
    was_minimized = state_->was_minimized;
    state_->was_minimized = minimized;
  }
  if (!minimized && was_minimized) {
    logger()->info("[winpos] 从最小化恢复：{}", describe_window(snapshot(*window)));
    schedule_settle_check(120ms, kReasonRestored);
  } else if (!minimized && visible) {
    record_placement("窗口移动/缩放");
  }
}

void WindowMemory::schedule_settle_check(std::chrono::milliseconds delay, const std::string& reason) {
  {
    std::lock_guard guard(lock_);
    ++state_->pending_settle;
  }
  env_.run_after(delay, [this, reason] { settle_check(reason); });
}

void WindowMemory::settle_check(const std::string& reason) {
  {
    std::lock_guard guard(lock_);
    if (!state_) return;
    if (state_->pending_settle > 0) --state_->pending_settle;
  }
  WindowHost* window = main_window();
  if (!window) return;
  if (reason == kReasonScreensSettled && window->is_minimized()) {
    const auto now = env_.now();
    bool restore = false;
    {
      std::lock_guard guard(lock_);
      // Restore only a window that became minimized at most 2 s before the
      // change (the change minimized it); one the user minimized earlier stays.
      if (state_->minimized_at && state_->screen_changed_at) {
        restore = now - *state_->minimized_at <= (now - *state_->screen_changed_at) + kMinimizedBeforeChange;
      }
    }
    if (restore) {
      logger()->info("[winpos] 屏幕变化时窗口被最小化，恢复：{}", describe_window(snapshot(*window)));
      window->unminimize();
    }
  }
  if (window->is_visible() && !window->is_minimized()) {
    if (!correct_placement(reason)) record_placement(reason);
    return;
  }
  logger()->info("[winpos] {}：窗口未显示，{}（等唤回时再纠偏）", reason, describe_window(snapshot(*window)));
}

void WindowMemory::recall_main_window(const std::string& reason) {
  if (WindowHost* window = main_window()) {
    logger()->info("[winpos] 唤回主窗口（{}）：{}", reason, describe_window(snapshot(*window)));
    if (!window->is_minimized()) correct_placement(reason);
  }
  if (WindowHost* window = main_window()) {
    window->unminimize();
    window->show();
    window->focus();
  }
}

void WindowMemory::schedule_save(std::uint64_t generation) {
  env_.run_after(kSaveDelay, [this, generation] { save(generation); });
}

void WindowMemory::save(std::uint64_t generation) {
  Memory memory;
  std::filesystem::path path;
  {
    std::lock_guard guard(lock_);
    // Only the last of a burst of changes writes.
    if (!state_ || state_->save_generation != generation || !state_->file_path) return;
    memory = state_->memory;
    path = *state_->file_path;
  }
  const std::string bytes = serialize_memory(memory);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    logger()->warn("[winpos] 保存窗口位置失败：{}", ec.message());
    return;
  }
  if (auto written = quarnelle::write_file_atomically(path, bytes); !written) {
    logger()->warn("[winpos] 保存窗口位置失败：{}", quarnelle::display_app_error(written.error()));
  }
}

Memory WindowMemory::memory_snapshot() {
  std::lock_guard guard(lock_);
  return state_ ? state_->memory : Memory{};
}

std::optional<std::filesystem::path> WindowMemory::file_path() {
  std::lock_guard guard(lock_);
  return state_ ? state_->file_path : std::nullopt;
}

}  // namespace ferrowick::window_memory
