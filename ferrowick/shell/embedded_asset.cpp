#include "ferrowick/shell/embedded_asset.h"

#include <zlib.h>

namespace ferrowick::shell {

std::optional<std::string> inflate_asset(const EmbeddedAsset& asset) {
  std::string out(asset.original_size, '\0');
  uLongf length = static_cast<uLongf>(asset.original_size);
  const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &length, asset.deflated.data(),
                                static_cast<uLong>(asset.deflated.size()));
  if (status != Z_OK || length != asset.original_size) return std::nullopt;
  return out;
}

}  // namespace ferrowick::shell
