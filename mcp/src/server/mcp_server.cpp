#include "server/mcp_server.h"

#include "shared/unicode.h"

namespace quarnelle::mcp {

std::string caller_label_from(const std::optional<std::string>& raw_source) {
  if (!raw_source || !is_valid_utf8(*raw_source)) return kDefaultCallerLabel;
  return *raw_source;
}

}  // namespace quarnelle::mcp
