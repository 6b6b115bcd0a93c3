/*
 * Finds a named logger in spdlog's registry or creates and registers it under a lock.
 */
#include "shared/logging.h"

#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace quarnelle {

std::shared_ptr<spdlog::logger> module_logger(std::string_view target) {
  static std::mutex creation_lock;
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  std::lock_guard guard(creation_lock);
  // Another thread may have registered the name while this one waited for the lock, and
  // register_logger throws on a name already taken.
  if (auto existing = spdlog::get(name)) return existing;
  // All module loggers share one stderr sink so lines never interleave.
  static auto shared_sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>(name, shared_sink);
  logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace quarnelle
