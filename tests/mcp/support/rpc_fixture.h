#pragma once
// An in-process quarnelle-mcp server object wired to a fake desktop RPC: the
// endpoint file lives in a temporary directory and the environment is a table,
// so nothing of the test process's own environment is read.

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "rpc/http_client.h"
#include "server/mcp_server.h"
#include "support/fake_rpc_server.h"
#include "support/temp_dir.h"

namespace quarnelle::mcp::testing {

Environment table_environment(std::map<std::string, std::string> variables);

class RpcFixture : public ::testing::Test {
 protected:
  RpcFixture();

  // A server object that reads `variables` as its environment.
  McpServer server_with(std::map<std::string, std::string> variables, std::string label = "test-label") const;
  // Points QUARNELLE_RPC_ENDPOINT at an endpoint file for the fake with `token`.
  McpServer server_for_fake(const std::string& token = "local-token") const;

  FakeRpcServer fake_;
  TempDir dir_;
  // Declared last so that it goes first: its kept-alive connections would
  // otherwise hold up the fake's shutdown.
  std::unique_ptr<HttpClient> http_;
};

}  // namespace quarnelle::mcp::testing
