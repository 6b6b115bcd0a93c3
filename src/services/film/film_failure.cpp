#include "services/film/film_failure.h"

#include <fmt/format.h>

#include "services/film/film_tasks.h"
#include "shared/logging.h"

namespace quarnelle {
namespace {

std::shared_ptr<spdlog::logger> logger() { return module_logger("quarnelle_lib::services::film"); }

void retry_later(AppState& state, Runtime& runtime, std::int64_t task_id, std::string text) {
  // A timer still waiting when the runtime stops is dropped; one that runs
  // runs before the state goes (core/app_instance.h).
  runtime.spawn_after(kFailureRetryInterval, [&state, &runtime, task_id, text = std::move(text)]() mutable {
    if (fail_film_task(state, task_id, text)) {
      logger()->info("成片任务 {} 的失败已补记", task_id);
      return;
    }
    retry_later(state, runtime, task_id, std::move(text));
  });
}

}  // namespace

AppError explain_full_disk(AppError error) {
  if (!error.is_disk_full()) return error;
  return AppError::custom("磁盘空间已满，成片没有写完：请清理磁盘、留出足够的空间后重新合成。")
      .because(AppErrorCause::DiskFull);
}

void record_film_failure(AppState& state, Runtime& runtime, std::int64_t task_id, std::string text) {
  auto written = fail_film_task(state, task_id, text);
  if (written) return;
  logger()->warn("成片任务 {} 的失败暂时写不进数据库，稍后重试: {}", task_id, display_app_error(written.error()));
  retry_later(state, runtime, task_id, std::move(text));
}

}  // namespace quarnelle
