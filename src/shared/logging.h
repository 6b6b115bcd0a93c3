#pragma once
// One named logger per module target ("quarnelle_lib", "quarnelle_lib::tray",
// "quarnelle_lib::services::media", "ferrowick::window_memory::glue").
// API keys and tokens are never passed to a logger.

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace quarnelle {

// Returns the process-wide logger for `target`, creating it on first use.
// Thread-safe.
std::shared_ptr<spdlog::logger> module_logger(std::string_view target);

}  // namespace quarnelle
