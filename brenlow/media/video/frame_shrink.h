#pragma once
// Keeping a first-frame picture within what a NewAPI relay accepts: a data
// URL whose Base64 payload decodes to more than 350 KiB is decoded, fitted
// into a square box of 1280, 1024, 768 and then 512 pixels (area averaging,
// the long side becoming the box, smaller pictures enlarged), re-encoded as
// JPEG at quality 80, and the first attempt of at most 400 KiB is taken (the
// 512 attempt always). Anything it cannot handle (no comma, no "base64" in
// the header, bad Base64, a picture that is not PNG, JPEG or WebP, damaged or
// over the 512 MiB decoding limit) comes back unchanged.
//
// Thread-safety: pure.

#include <string>
#include <string_view>

namespace quarnelle::brenlow {

inline constexpr std::size_t kFramePassThroughBytes = 358400;
inline constexpr std::size_t kFrameByteBudget = 409600;

// The text to send: the input, or "data:image/jpeg;base64,{…}".
std::string shrink_image_data_url(std::string_view picture);

}  // namespace quarnelle::brenlow
