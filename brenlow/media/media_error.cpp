/*
 * Builds the user-facing text, prefixing only unusable-request failures.
 */
#include "brenlow/media/media_error.h"

namespace quarnelle::brenlow {

std::string MediaError::display() const {
  if (kind == Kind::InvalidParam) return "参数无效: " + text;
  return text;
}

}  // namespace quarnelle::brenlow
