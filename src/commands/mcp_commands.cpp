// Local RPC commands: access tokens, the audit log and the host's endpoint,
// and the AI-client integration (where quarnelle-mcp is, the clients'
// configuration files, writing and removing the MCP server entry).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "services/mcp/mcp_tokens.h"
#include "services/mcp/rpc_endpoint.h"

namespace quarnelle {

void register_mcp_commands(CommandRegistry& registry) {
  using param::arg;
  using param::db;
  using Ids = std::optional<std::vector<std::int64_t>>;
  registry.add("create_mcp_token", bind_command(mcp::create_mcp_token, db, arg<std::string>("name"),
                                                arg<bool>("readOnly"), arg<Ids>("projectIds")));
  registry.add("list_mcp_tokens", bind_command(mcp::list_mcp_tokens, db));
  registry.add("revoke_mcp_token", bind_command(mcp::revoke_mcp_token, db, arg<std::string>("id")));
  registry.add("delete_mcp_token", bind_command(mcp::delete_mcp_token, db, arg<std::string>("id")));
  registry.add("list_mcp_audit",
               bind_command(mcp::list_mcp_audit, db, arg<std::optional<std::int64_t>>("limit")));
  registry.add("mcp_endpoint_info", bind_command(mcp::mcp_endpoint_info, param::handle));
}

}  // namespace quarnelle
