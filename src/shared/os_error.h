#pragma once
// Texts of operating-system errors, in the form "No such file or directory
// (os error 2)", and their AppError::io wrapping.
// Thread-safety: pure (uses strerror_r).

#include <string>

#include "shared/app_error.h"

namespace quarnelle {

std::string describe_os_error(int error_number);
AppError io_error_from_errno(int error_number);

}  // namespace quarnelle
