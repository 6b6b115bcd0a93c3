// Local RPC commands: access tokens, the audit log and the host's endpoint,
// and the AI-client integration (where quarnelle-mcp is, the clients'
// configuration files, writing and removing the MCP server entry).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "services/client_integration/client_setup.h"
#include "services/client_integration/client_targets.h"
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

  namespace ci = client_integration;
  registry.add("resolve_sidecar_info", bind_command(ci::resolve_sidecar_info_here));
  registry.add("mcp_client_status", bind_command(ci::mcp_client_status));
  registry.add("discover_mcp_targets", bind_command(ci::discover_mcp_targets, arg<std::string>("client")));
  registry.add("setup_mcp_for_client",
               bind_command(ci::setup_mcp_for_client_here, db, param::data_dir, arg<ci::SetupInput>("input")));
  registry.add("remove_mcp_from_client", bind_command(ci::remove_mcp_from_client, db, arg<std::string>("client"),
                                                      arg<std::optional<std::string>>("configPath")));
}

}  // namespace quarnelle
