#include "services/film_variant/render_registry.h"

#include <algorithm>
#include <chrono>

namespace quarnelle {

std::shared_ptr<RenderTicket> FilmRenderRegistry::register_render(std::int64_t variant_id) {
  std::lock_guard lock(tickets_mutex_);
  if (tickets_.contains(variant_id)) return nullptr;
  auto ticket = std::make_shared<RenderTicket>();
  tickets_[variant_id] = ticket;
  return ticket;
}

void FilmRenderRegistry::remove(std::int64_t variant_id) {
  std::lock_guard lock(tickets_mutex_);
  tickets_.erase(variant_id);
}

bool FilmRenderRegistry::cancel(std::int64_t variant_id) {
  std::lock_guard lock(tickets_mutex_);
  auto found = tickets_.find(variant_id);
  if (found == tickets_.end()) return false;
  found->second->cancel = true;
  return true;
}

std::string FilmRenderRegistry::queue_state(std::int64_t variant_id) const {
  std::lock_guard lock(tickets_mutex_);
  auto found = tickets_.find(variant_id);
  if (found == tickets_.end()) return "idle";
  return found->second->running ? "running" : "queued";
}

bool FilmRenderRegistry::lock_render(const std::atomic<bool>& cancel) {
  std::unique_lock lock(render_mutex_);
  const std::uint64_t me = next_waiter_++;
  waiters_.push_back(me);
  while (true) {
    if (!render_held_ && waiters_.front() == me) {
      waiters_.pop_front();
      render_held_ = true;
      return true;
    }
    if (cancel) {
      waiters_.erase(std::find(waiters_.begin(), waiters_.end(), me));
      render_changed_.notify_all();
      return false;
    }
    render_changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void FilmRenderRegistry::unlock_render() {
  {
    std::lock_guard lock(render_mutex_);
    render_held_ = false;
  }
  render_changed_.notify_all();
}

void FilmRenderRegistry::remember_notice(std::int64_t task_id, std::string notice) {
  std::lock_guard lock(notices_mutex_);
  if (notices_.size() >= 512) notices_.erase(notices_.begin());
  notices_[task_id] = std::move(notice);
}

std::optional<std::string> FilmRenderRegistry::notice_for(std::int64_t task_id) const {
  std::lock_guard lock(notices_mutex_);
  auto found = notices_.find(task_id);
  if (found == notices_.end()) return std::nullopt;
  return found->second;
}

FilmRenderRegistry& film_render_registry(AppHandle& handle) {
  if (auto existing = handle.try_state<FilmRenderRegistry>()) return *existing;
  handle.manage(std::make_shared<FilmRenderRegistry>());
  return *handle.try_state<FilmRenderRegistry>();
}

bool cancel_variant_film(AppHandle& handle, std::int64_t variant_id) {
  return film_render_registry(handle).cancel(variant_id);
}

}  // namespace quarnelle
