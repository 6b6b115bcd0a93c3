#pragma once
// One row of a chapter import (pictures or audio matched to shots by
// position): which file, whether it was taken in, why not, and its shot.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ImportFileResult {
  std::string path;  // the source path exactly as given
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::int64_t> shot_id;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ImportFileResult, field("path", &R::path), field("ok", &R::ok),
                 field("error", &R::error).omitted_when_absent(), field("shot_id", &R::shot_id).omitted_when_absent());

namespace quarnelle {

// path, ok, error (left out when none), shot_id (left out when none).
void to_json(nlohmann::ordered_json& out, const ImportFileResult& result);

// The text of a failure in such a row: the bare sentence for NotFound,
// InvalidInput and Custom, the full display text for every other kind.
std::string app_error_text(const AppError& error);

}  // namespace quarnelle
