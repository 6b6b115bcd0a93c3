#pragma once
// How often a video job asks its vendor: every 5 seconds, at most 180 times.
// The program always uses these values; tests hand a short interval to the
// set-up (SetupOptions::video_poll), which registers it as a managed state of
// the application handle.

#include <chrono>

#include "core/app_handle.h"

namespace quarnelle {

struct VideoPollPacing {
  std::chrono::milliseconds interval{5000};
  int max_polls = 180;
};

// The handle's pacing, or the defaults when none is registered.
VideoPollPacing video_poll_pacing(const AppHandle& handle);

}  // namespace quarnelle
