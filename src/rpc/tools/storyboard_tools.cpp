// Tools of this family whose services are not built yet answer like an
// unknown tool; the family registers what is built.

#include "rpc/tools/tool_families.h"

namespace quarnelle::rpc {

void register_storyboard_tools(ToolRegistry&) {}

}  // namespace quarnelle::rpc
