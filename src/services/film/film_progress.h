#pragma once
// The event "film://progress": how the render of a chapter's film is getting
// on. Payload keys in this order, always all three: phase ("queued" while it
// waits for its turn, with `current` its place in the line; then the film
// pipeline's phase: "mux" per shot, "concat", "done" or "failed"), current,
// total.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/record_fields.h"

namespace quarnelle {

inline constexpr std::string_view kFilmProgressEvent = "film://progress";

struct FilmProgress {
  std::string phase;
  std::uint32_t current = 0;
  std::uint32_t total = 0;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::FilmProgress, field("phase", &R::phase), field("current", &R::current),
                 field("total", &R::total));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const FilmProgress& progress);

}  // namespace quarnelle
