#pragma once
// The process's queued and running variant renders (one ticket per variant,
// from the moment a render request has passed its checks until it ends), the
// one-at-a-time render lock that serves waiting renders in request order,
// and the notices that finished variant renders produced (at most 512, in
// memory only).
//
// One registry per set-up, kept as a managed state of the application handle
// (`film_render_registry`), so that separate set-ups in one process never
// share tickets.
//
// Thread-safety: every member is safe from any thread. The registry's and
// the notice memory's locks are held only for one lookup, insertion or
// removal; the render lock is the only one held while waiting.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"

namespace quarnelle {

struct RenderTicket {
  std::atomic<bool> cancel{false};   // set by a cancel request, never cleared
  std::atomic<bool> running{false};  // the request holds the render lock
};

class FilmRenderRegistry {
 public:
  // A new ticket, or null when the variant already has one.
  std::shared_ptr<RenderTicket> register_render(std::int64_t variant_id);
  void remove(std::int64_t variant_id);
  // Sets the ticket's cancel flag; false when the variant has no ticket.
  bool cancel(std::int64_t variant_id);
  // "idle", "queued" or "running".
  std::string queue_state(std::int64_t variant_id) const;

  // The render lock: waits in request order until the lock is free and this
  // request is first; gives up (false) as soon as `cancel` is set, checked at
  // least every 50 ms.
  bool lock_render(const std::atomic<bool>& cancel);
  void unlock_render();

  void remember_notice(std::int64_t task_id, std::string notice);
  std::optional<std::string> notice_for(std::int64_t task_id) const;

 private:
  mutable std::mutex tickets_mutex_;
  std::map<std::int64_t, std::shared_ptr<RenderTicket>> tickets_;

  std::mutex render_mutex_;
  std::condition_variable render_changed_;
  std::deque<std::uint64_t> waiters_;
  std::uint64_t next_waiter_ = 0;
  bool render_held_ = false;

  mutable std::mutex notices_mutex_;
  std::map<std::int64_t, std::string> notices_;
};

// The registry of the handle's set-up (made on first use).
FilmRenderRegistry& film_render_registry(AppHandle& handle);

// The command `cancel_variant_film`.
bool cancel_variant_film(AppHandle& handle, std::int64_t variant_id);

}  // namespace quarnelle
