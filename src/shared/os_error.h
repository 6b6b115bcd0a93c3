#pragma once
// Texts of operating-system errors, in the form "No such file or directory
// (os error 2)", and their AppError::io wrapping (a full disk or quota,
// ENOSPC or EDQUOT, noted as AppErrorCause::DiskFull).
// Thread-safety: pure (uses strerror_r).

#include <string>
#include <system_error>

#include "shared/app_error.h"

namespace quarnelle {

std::string describe_os_error(int error_number);
bool is_disk_full_errno(int error_number);
// AppError::io with the code's own message (as std::error_code::message
// reads), its cause noted as above.
AppError io_error_from_code(const std::error_code& code);
AppError io_error_from_errno(int error_number);

}  // namespace quarnelle
