#pragma once
// The report written to standard error when quarnelle-mcp ends in failure:
//
//   Error: <failure>
//
//   Caused by:
//       <cause>                  (one cause)
//       0: <outermost cause>     (several, numbered from 0, right-aligned in
//       1: <inner cause>          five columns)

#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::mcp {

std::string format_error_report(std::string_view failure, const std::vector<std::string>& causes);

}  // namespace quarnelle::mcp
