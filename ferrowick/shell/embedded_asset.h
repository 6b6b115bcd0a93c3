#pragma once
// Reading an embedded, compressed asset back.

#include <optional>
#include <string>

#include "ferrowick/shell/config.h"

namespace ferrowick::shell {

// The asset's original bytes; nullopt when the stored stream is damaged.
std::optional<std::string> inflate_asset(const EmbeddedAsset& asset);

}  // namespace ferrowick::shell
