#include "services/mcp/rpc_endpoint.h"

namespace quarnelle::mcp {

bool RpcEndpointSlot::set(RpcEndpoint endpoint) {
  std::lock_guard lock(mutex_);
  if (endpoint_) return false;
  endpoint_ = std::move(endpoint);
  return true;
}

std::optional<RpcEndpoint> RpcEndpointSlot::get() const {
  std::lock_guard lock(mutex_);
  return endpoint_;
}

std::shared_ptr<RpcEndpointSlot> rpc_endpoint_slot(AppHandle& handle) {
  // manage() keeps the first value registered, so racing callers share one.
  handle.manage(std::make_shared<RpcEndpointSlot>());
  return handle.try_state<RpcEndpointSlot>();
}

void to_json(nlohmann::ordered_json& out, const McpEndpointInfo& info) {
  out = nlohmann::ordered_json::object();
  out["running"] = info.running;
  out["url"] = info.url ? nlohmann::ordered_json(*info.url) : nullptr;
  out["port"] = info.port ? nlohmann::ordered_json(*info.port) : nullptr;
}

McpEndpointInfo mcp_endpoint_info(AppHandle& handle) {
  auto endpoint = rpc_endpoint_slot(handle)->get();
  if (!endpoint) return {};
  return McpEndpointInfo{true, endpoint->url, endpoint->port};
}

}  // namespace quarnelle::mcp
