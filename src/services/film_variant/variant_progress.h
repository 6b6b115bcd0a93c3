#pragma once
// The event "film://variant-progress": how the render of one film variant is
// getting on. Payload keys in this order, always all five: variantId, taskId,
// phase (the film pipeline's phase), current, total.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/record_fields.h"

namespace quarnelle {

inline constexpr std::string_view kVariantProgressEvent = "film://variant-progress";

struct VariantProgress {
  std::int64_t variant_id = 0;
  std::int64_t task_id = 0;
  std::string phase;
  std::uint32_t current = 0;
  std::uint32_t total = 0;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::VariantProgress, field("variantId", &R::variant_id), field("taskId", &R::task_id),
                 field("phase", &R::phase), field("current", &R::current), field("total", &R::total));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const VariantProgress& progress);

}  // namespace quarnelle
