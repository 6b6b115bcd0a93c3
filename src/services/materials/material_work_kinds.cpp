/*
 * Answers two questions about a work from its content type key, compared exactly and
 * case-sensitively here.
 */
#include "services/materials/material_work_kinds.h"

#include "services/products/project_binding.h"

namespace quarnelle {

// Works by exclusion, so an empty or unknown key answers true.
bool work_kind_uses_ai_pictures_only(std::string_view content_type) {
  // Real footage: product; mixed: science_video, course, free.
  return content_type != "product" && content_type != "science_video" && content_type != "course" &&
         content_type != "free";
}

bool work_kind_binds_product(std::string_view content_type) { return content_type_binds_product(content_type); }

}  // namespace quarnelle
