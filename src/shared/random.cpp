#include "shared/random.h"

#include <climits>

#include <openssl/err.h>
#include <openssl/rand.h>

#include <fmt/format.h>

namespace quarnelle {

Result<std::string> random_bytes(std::size_t count) {
  if (count > static_cast<std::size_t>(INT_MAX))
    return fail(AppError::custom("random source: too many bytes requested"));
  std::string bytes(count, '\0');
  if (count == 0) return bytes;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    return fail(AppError::custom(fmt::format("random source failed: {}", reason)));
  }
  return bytes;
}

Result<std::string> random_hex(std::size_t byte_count) {
  QN_TRY(const std::string bytes, random_bytes(byte_count));
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) hex += fmt::format("{:02x}", byte);
  return hex;
}

}  // namespace quarnelle
