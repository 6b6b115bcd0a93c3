#pragma once
// AppState: the shared state of the application, made once at set-up (after
// the database is opened and migrated and the key is loaded) and passed by
// reference to every command, RPC tool and background task until the process
// ends. Nothing in it is ever replaced. It holds no application handle: a
// command that needs the handle takes it from its call. A state made by a
// set-up belongs to an AppInstance (core/app_instance.h), which only the
// blocking command entry and outside tools reach, through find_app_handle.
//
// Thread-safety: every member is safe to use from any thread through its own
// lock or atomics:
//   - `db`: every database operation goes through `db.with_lock`/`db.lock`;
//   - `product_write_lock`: taken (with `lock_product_writes`) by every writer
//     of the product catalogue from its first limit check to its last write,
//     before the database lock of each of its operations;
//   - `cancel_flags`, `ai_requests`: their own locks;
//   - the six job flags: atomics, read and written without a lock.

#include <atomic>
#include <memory>
#include <mutex>

#include "shared/key_cipher.h"
#include "database/connection.h"
#include "database/database.h"
#include "core/ai_request_registry.h"
#include "shared/cancel.h"

namespace quarnelle {

class AppHandle;
class AppInstance;

struct AppState {
  // `connection`: the migrated connection from open_database; `key_cipher`:
  // the cipher keyed with master.key.
  AppState(database::Connection connection, KeyCipher key_cipher)
      : db(std::move(connection)), cipher(std::move(key_cipher)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  database::Database db;
  // Guards no data: serialises the product catalogue writers.
  std::mutex product_write_lock;
  KeyCipher cipher;
  CancelRegistry cancel_flags;
  ai::AiRequestRegistry ai_requests;

  // Whole-book generation.
  std::atomic<bool> book_gen_cancel{false};
  std::atomic<bool> book_gen_running{false};
  // Batch summary generation.
  std::atomic<bool> summary_gen_cancel{false};
  std::atomic<bool> summary_gen_running{false};
  // Chapter-candidate generation.
  std::atomic<bool> candidates_cancel{false};
  std::atomic<bool> candidates_running{false};

 private:
  friend class AppInstance;
  friend std::shared_ptr<AppHandle> find_app_handle(const AppState& state);
  // The set-up that owns this state; null for a state made on its own.
  AppInstance* instance_ = nullptr;
};

// Takes the product write lock. A std::mutex cannot be poisoned, so the lock
// is taken even when an earlier holder failed.
inline std::unique_lock<std::mutex> lock_product_writes(AppState& state) {
  return std::unique_lock<std::mutex>(state.product_write_lock);
}

}  // namespace quarnelle
