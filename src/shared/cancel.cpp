#include "shared/cancel.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace quarnelle {

CancelFlag CancelRegistry::register_cancel_flag(std::string_view key) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (auto guard = mutex_.lock()) flags_.insert_or_assign(std::string(key), flag);
  return flag;
}

void CancelRegistry::request_cancel(std::string_view key) {
  auto guard = mutex_.lock();
  if (!guard) return;
  auto [it, inserted] = flags_.try_emplace(std::string(key));
  if (inserted) it->second = std::make_shared<std::atomic<bool>>(false);
  it->second->store(true);
}

bool CancelRegistry::is_cancel_requested(std::string_view key) {
  auto guard = mutex_.lock();
  if (!guard) return false;
  auto it = flags_.find(std::string(key));
  return it != flags_.end() && it->second->load();
}

std::string shot_image_cancel_key(std::int64_t shot_id) { return fmt::format("img:{}", shot_id); }
std::string chapter_images_cancel_key(std::int64_t chapter_id) { return fmt::format("img-batch:{}", chapter_id); }
std::string shot_video_cancel_key(std::int64_t shot_id) { return fmt::format("vid:{}", shot_id); }
std::string chapter_videos_cancel_key(std::int64_t chapter_id) { return fmt::format("vid-batch:{}", chapter_id); }
std::string chapter_audios_cancel_key(std::int64_t chapter_id) { return fmt::format("aud-batch:{}", chapter_id); }

bool wait_until_cancelled(const CancelFlag& flag, std::stop_token stop, std::chrono::milliseconds poll) {
  std::mutex sleep_mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(sleep_mutex);
  while (!flag->load()) {
    // Wakes early only for a stop request; the flag itself is polled.
    wake.wait_for(lock, stop, poll, [] { return false; });
    if (stop.stop_requested()) return flag->load();
  }
  return true;
}

}  // namespace quarnelle
