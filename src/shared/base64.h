#pragma once
// Base64 (RFC 4648). Standard: alphabet "+/", padding "=" required.
// URL-safe: alphabet "-_", no padding. Decoders are strict: any byte outside
// the alphabet (white space included), a wrong length, misplaced or missing
// padding, or non-zero unused bits in the last character fail with
// AppError::invalid_input holding a short English reason such as
// "invalid character '#' at offset 4"; callers put it into their own message.
// Thread-safety: pure.

#include <string>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

std::string base64url_encode_unpadded(std::string_view bytes);
Result<std::string> base64url_decode_unpadded(std::string_view text);

}  // namespace quarnelle
