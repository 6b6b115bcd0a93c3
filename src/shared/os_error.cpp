#include "shared/os_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace quarnelle {

std::string describe_os_error(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

bool is_disk_full_errno(int error_number) { return error_number == ENOSPC || error_number == EDQUOT; }

AppError io_error_from_code(const std::error_code& code) {
  AppError error = AppError::io(code.message());
  // std::filesystem reports errno values in either category.
  const bool errno_value = code.category() == std::system_category() || code.category() == std::generic_category();
  if (errno_value && is_disk_full_errno(code.value())) error.cause = AppErrorCause::DiskFull;
  return error;
}

AppError io_error_from_errno(int error_number) {
  AppError error = AppError::io(describe_os_error(error_number));
  if (is_disk_full_errno(error_number)) error.cause = AppErrorCause::DiskFull;
  return error;
}

}  // namespace quarnelle
