#include "services/film/system_stop.h"

#include <string>

namespace quarnelle {

AppError explain_system_stop(AppError error) {
  if (!error.stopped_by_signal) return error;
  AppError stopped = AppError::custom(std::string(kFilmStoppedBySystemText));
  stopped.stopped_by_signal = error.stopped_by_signal;
  return stopped;
}

}  // namespace quarnelle
