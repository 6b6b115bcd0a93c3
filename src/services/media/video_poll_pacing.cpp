#include "services/media/video_poll_pacing.h"

namespace quarnelle {

VideoPollPacing video_poll_pacing(const AppHandle& handle) {
  if (auto pacing = handle.try_state<VideoPollPacing>()) return *pacing;
  return VideoPollPacing{};
}

}  // namespace quarnelle
