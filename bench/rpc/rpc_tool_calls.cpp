// A thousand tool calls as an AI client makes them: tools/call list_projects
// through quarnelle-mcp (real stdio) to the core's RPC host on 127.0.0.1 and
// on to SQLite (a work with a few chapters). The peer, measured in the same
// run, is the same call posted straight to the RPC host, one HTTP connection
// per call. Prints the median and the 99th percentile of each and
// their ratio; the goal for the whole road is a median under 2 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <httplib.h>

#include "app/setup.h"
#include "commands/dispatch.h"
#include "services/mcp/rpc_endpoint.h"
#include "support/mcp_process.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
constexpr int kRounds = 1000;
constexpr int kWarmUp = 50;

struct Figures {
  double median = 0;
  double p99 = 0;
};

Figures report(const char* what, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  Figures figures{micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
  std::printf("%-46s median %9.1f us   p99 %9.1f us   (%zu calls)\n", what, figures.median, figures.p99, micros.size());
  return figures;
}

template <typename Call>
std::vector<double> time_calls(int rounds, Call call) {
  std::vector<double> micros;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    call();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return micros;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main() {
  quarnelle::mcp::testing::TempDir dir;
  const auto data_dir = dir.path() / "data";
  auto state = quarnelle::setup_headless(data_dir, nullptr);
  if (!state) throw std::runtime_error("set-up failed");
  auto handle = quarnelle::find_app_handle(**state);
  for (int i = 0; i < 5; ++i) {
    auto created = quarnelle::invoke_command(**state, "create_project",
                                             nlohmann::ordered_json{{"input", {{"title", "书 " + std::to_string(i)}}}});
    (void)created;
  }
  std::optional<quarnelle::mcp::RpcEndpoint> endpoint;
  while (!(endpoint = quarnelle::mcp::rpc_endpoint_slot(*handle)->get()) ||
         !std::filesystem::exists(data_dir / "mcp-rpc.json"))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string token = json::parse(read_file(data_dir / "mcp-rpc.json"))["token"];

  quarnelle::mcp::testing::McpProcess mcp({{"QUARNELLE_RPC_ENDPOINT", (data_dir / "mcp-rpc.json").string()}});
    mcp.handshake();
  const std::string call =
      json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "list_projects"}, {"arguments", json::object()}}}}
          .dump();
  auto through_mcp = [&] {
    const json answer = json::parse(mcp.exchange_line(call));
    if (answer["result"]["isError"] != false) throw std::runtime_error("tool call failed: " + answer.dump());
  };
  httplib::Client direct("127.0.0.1", endpoint->port);
  auto straight = [&] {
    auto answer = direct.Post("/mcp-rpc", {{"Authorization", "Bearer " + token}}, R"({"tool":"list_projects"})",
                              "application/json");
    if (!answer || answer->status != 200) throw std::runtime_error("direct call failed");
  };

  time_calls(kWarmUp, through_mcp);
  time_calls(kWarmUp, straight);
  // Interleaved halves, so both see the same machine load.
  std::vector<double> mcp_micros, direct_micros;
  for (int half = 0; half < 2; ++half) {
    auto a = time_calls(kRounds / 2, through_mcp);
    auto b = time_calls(kRounds / 2, straight);
    mcp_micros.insert(mcp_micros.end(), a.begin(), a.end());
    direct_micros.insert(direct_micros.end(), b.begin(), b.end());
  }
  Figures whole = report("list_projects via quarnelle-mcp -> RPC -> SQLite", mcp_micros);
  Figures peer = report("peer: list_projects posted to the RPC host", direct_micros);
  std::printf("ratio of medians (whole road / direct RPC): %.2f; goal: median under 2000 us (%s)\n",
              whole.median / peer.median, whole.median < 2000 ? "met" : "missed");
  mcp.close_stdin();
  mcp.wait_exit();
  return 0;
}
