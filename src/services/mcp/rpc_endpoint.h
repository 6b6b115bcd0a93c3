#pragma once
// Where the local RPC host listens, once it has bound its socket. One slot
// per application handle (a managed state of AppHandle), set at most once:
// the first value stays. mcp_endpoint_info reads it; a host whose start
// failed after binding is still reported, as the slot keeps its value.
//
// Thread-safety: set and read from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "shared/record_fields.h"

namespace quarnelle::mcp {

struct RpcEndpoint {
  std::string url;
  std::uint16_t port = 0;
};

class RpcEndpointSlot {
 public:
  // False, and nothing changes, when the slot already holds an endpoint.
  bool set(RpcEndpoint endpoint);
  std::optional<RpcEndpoint> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<RpcEndpoint> endpoint_;
};

// The handle's slot, registered on first use.
std::shared_ptr<RpcEndpointSlot> rpc_endpoint_slot(AppHandle& handle);

struct McpEndpointInfo {
  bool running = false;
  std::optional<std::string> url;
  std::optional<std::uint16_t> port;
};

}  // namespace quarnelle::mcp

QN_RECORD_FIELDS(quarnelle::mcp::McpEndpointInfo, field("running", &R::running), field("url", &R::url),
                 field("port", &R::port));

namespace quarnelle::mcp {

void to_json(nlohmann::ordered_json& out, const McpEndpointInfo& info);

// {running, url, port} from the slot; nothing is contacted.
McpEndpointInfo mcp_endpoint_info(AppHandle& handle);

}  // namespace quarnelle::mcp
