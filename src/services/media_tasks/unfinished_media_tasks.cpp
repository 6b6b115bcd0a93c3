#include "services/media_tasks/unfinished_media_tasks.h"

#include <fmt/format.h>

#include "database/statement.h"
#include "shared/logging.h"

namespace quarnelle {

std::uint64_t fail_unfinished_local_media_tasks(database::Connection& connection) {
  auto changed = [&]() -> Result<std::uint64_t> {
    QN_TRY(auto statement, connection.prepare("UPDATE media_task SET status = 'failed', "
                                              "error = CASE kind WHEN 'image' THEN ?1 WHEN 'tts' THEN ?2 ELSE ?3 END, "
                                              "updated_at = datetime('now', 'localtime') "
                                              "WHERE kind <> 'video' AND status IN ('pending', 'running')"));
    QN_CHECK(statement.bind(1, std::string_view(kPictureEndedText)));
    QN_CHECK(statement.bind(2, std::string_view(kSpeechEndedText)));
    QN_CHECK(statement.bind(3, std::string_view(kMediaEndedText)));
    QN_CHECK(statement.run());
    return connection.changes();
  }();
  auto logger = module_logger("quarnelle_lib::services::media");
  if (!changed) {
    logger->warn("清理上次未完成的出图 / 配音任务失败: {}", display_app_error(changed.error()));
    return 0;
  }
  if (*changed > 0) logger->info("上次未完成的出图 / 配音任务 {} 条已标为失败", *changed);
  return *changed;
}

}  // namespace quarnelle
