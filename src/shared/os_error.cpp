#include "shared/os_error.h"

#include <cstring>

#include <fmt/format.h>

namespace quarnelle {

std::string describe_os_error(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

AppError io_error_from_errno(int error_number) {
  return AppError::io(describe_os_error(error_number));
}

}  // namespace quarnelle
