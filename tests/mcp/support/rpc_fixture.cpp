#include "support/rpc_fixture.h"

namespace quarnelle::mcp::testing {

Environment table_environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

RpcFixture::RpcFixture() : http_(std::move(HttpClient::create().value())) {}

McpServer RpcFixture::server_with(std::map<std::string, std::string> variables, std::string label) const {
  return McpServer{*http_, std::move(label), table_environment(std::move(variables))};
}

McpServer RpcFixture::server_for_fake(const std::string& token) const {
  const auto file = dir_.write("endpoint/mcp-rpc.json", endpoint_file_json(fake_.url(), token));
  return server_with({{"QUARNELLE_RPC_ENDPOINT", file.string()}});
}

}  // namespace quarnelle::mcp::testing
