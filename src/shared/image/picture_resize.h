#pragma once
// Area-averaging resampling: every output pixel is the average of the source
// area it covers, each source pixel weighted by how much of it lies inside.
// Fast and free of ringing, for thumbnails; it enlarges too (a source pixel
// then spreads over several output pixels, blended at the seams).
//
// Thread-safety: pure.

#include <cstdint>

#include "shared/image/picture.h"

namespace quarnelle {

// `source` scaled to `width` × `height` (each at least 1), channels kept and
// averaged independently (alpha is not premultiplied).
Picture resize_area_average(const Picture& source, std::uint32_t width, std::uint32_t height);

}  // namespace quarnelle
