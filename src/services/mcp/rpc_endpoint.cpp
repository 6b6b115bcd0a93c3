/*
 * Keeps the address of the local RPC host in a mutex-guarded slot shared through the application
 * handle, and turns it into a record for display.
 */
#include "services/mcp/rpc_endpoint.h"
#include "shared/record_json.h"

namespace quarnelle::mcp {

bool RpcEndpointSlot::set(RpcEndpoint endpoint) {
  std::lock_guard lock(mutex_);
  if (endpoint_) return false;
  endpoint_ = std::move(endpoint);
  return true;
}

std::optional<RpcEndpoint> RpcEndpointSlot::get() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so callers never hold a reference into the slot.
  return endpoint_;
}

std::shared_ptr<RpcEndpointSlot> rpc_endpoint_slot(AppHandle& handle) {
  // manage() keeps the first value registered, so racing callers share one.
  handle.manage(std::make_shared<RpcEndpointSlot>());
  return handle.try_state<RpcEndpointSlot>();
}

void to_json(nlohmann::ordered_json& out, const McpEndpointInfo& info) { write_record_json(out, info); }

McpEndpointInfo mcp_endpoint_info(AppHandle& handle) {
  auto endpoint = rpc_endpoint_slot(handle)->get();
  // An empty slot gives the default record: not running, with neither url nor port.
  if (!endpoint) return {};
  return McpEndpointInfo{true, endpoint->url, endpoint->port};
}

}  // namespace quarnelle::mcp
