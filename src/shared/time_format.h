#pragma once
// Local-time stamps used in file names, record texts and logs. Every
// formatter takes the time point so callers and tests stay deterministic; the
// `_now` form reads the system clock.
//
// Thread-safety: pure (uses localtime_r); safe from any thread.

#include <chrono>
#include <string>

namespace quarnelle {

enum class LocalStampFormat {
  Compact,        // "%Y%m%d%H%M%S"        20240305070809
  CompactMillis,  // "%Y%m%d%H%M%S%3f"     20240305070809045
  CompactDashed,  // "%Y%m%d-%H%M%S"       20240305-070809
  DateTime,       // "%Y-%m-%d %H:%M:%S"   2024-03-05 07:08:09 (SQLite's datetime('now','localtime'))
};

std::string format_local_time(std::chrono::system_clock::time_point when, LocalStampFormat format);
std::string format_local_now(LocalStampFormat format);

}  // namespace quarnelle
