#pragma once
// Bytes from the system's cryptographic random source (OpenSSL RAND_bytes).
// Thread-safety: safe from any thread.

#include <cstddef>
#include <string>

#include "shared/app_error.h"

namespace quarnelle {

// `count` random bytes; AppError::custom when the source fails.
Result<std::string> random_bytes(std::size_t count);

// `byte_count` random bytes as lower-case hexadecimal (2 × byte_count digits).
Result<std::string> random_hex(std::size_t byte_count);

}  // namespace quarnelle
