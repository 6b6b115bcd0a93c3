#pragma once
// What the material tools need to know of a work's content type: whether its
// pictures are AI-made only (novel and kids, and any key the program does not
// know, which counts as novel), and whether it advertises one bound product
// (product only).
//
// Thread-safety: pure functions.

#include <string_view>

namespace quarnelle {

bool work_kind_uses_ai_pictures_only(std::string_view content_type);
bool work_kind_binds_product(std::string_view content_type);

}  // namespace quarnelle
