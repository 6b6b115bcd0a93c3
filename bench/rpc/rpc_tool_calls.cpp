// A thousand tool calls as an AI client makes them: tools/call list_projects
// through quarnelle-mcp (real stdio) to the core's RPC host on 127.0.0.1 and
// on to SQLite (a work with a few chapters). The peer, measured in the same
// run, is the same call posted straight to the RPC host on one kept-alive
// connection with Nagle's algorithm off, as quarnelle-mcp's HTTP client sends
// it; the same post on a new connection per call is shown beside it (such a
// peer never meets a reply held back for a delayed acknowledgement). Prints
// the median and the 99th percentile of each, the ratio and the goal: a
// median through quarnelle-mcp of at most 2 ms, and at most 1.5 times the
// kept-alive direct post plus 1 ms.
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
// The three roads take turns in blocks of this many calls, so that all see
// the same machine load.
constexpr int kBlock = 100;
constexpr double kGoalMicros = 2000;
constexpr double kGoalPeerFactor = 1.5;
constexpr double kGoalPeerMarginMicros = 1000;

struct Figures {
  double median = 0;
  double p99 = 0;
};

Figures report(const char* what, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  Figures figures{micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
  std::printf("%-58s median %9.1f us   p99 %9.1f us   (%zu calls)\n", what, figures.median, figures.p99, micros.size());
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
  const httplib::Headers authorization{{"Authorization", "Bearer " + token}};
  auto post_with = [&](httplib::Client& client) {
    auto answer = client.Post("/mcp-rpc", authorization, R"({"tool":"list_projects"})", "application/json");
    if (!answer || answer->status != 200) throw std::runtime_error("direct call failed");
  };
  httplib::Client kept_alive("127.0.0.1", endpoint->port);
  kept_alive.set_keep_alive(true);
  kept_alive.set_tcp_nodelay(true);
  auto straight_kept_alive = [&] { post_with(kept_alive); };
  auto straight_fresh = [&] {
    httplib::Client fresh("127.0.0.1", endpoint->port);
    fresh.set_tcp_nodelay(true);
    post_with(fresh);
  };

  time_calls(kWarmUp, through_mcp);
  time_calls(kWarmUp, straight_kept_alive);
  time_calls(kWarmUp, straight_fresh);
  std::vector<double> mcp_micros, kept_alive_micros, fresh_micros;
  auto add = [](std::vector<double>& to, const std::vector<double>& from) { to.insert(to.end(), from.begin(), from.end()); };
  for (int block = 0; block < kRounds / kBlock; ++block) {
    add(mcp_micros, time_calls(kBlock, through_mcp));
    add(kept_alive_micros, time_calls(kBlock, straight_kept_alive));
    add(fresh_micros, time_calls(kBlock, straight_fresh));
  }
  const Figures whole = report("list_projects via quarnelle-mcp -> RPC -> SQLite", mcp_micros);
  const Figures peer = report("peer: posted to the RPC host, one kept-alive connection", kept_alive_micros);
  report("posted to the RPC host, a new connection per call", fresh_micros);
  const double peer_bound = kGoalPeerFactor * peer.median + kGoalPeerMarginMicros;
  std::printf("ratio of medians (via quarnelle-mcp / kept-alive direct post): %.2f\n", whole.median / peer.median);
  std::printf("goal: median via quarnelle-mcp <= %.0f us (%s), and <= %.1f x kept-alive direct + %.0f us = %.1f us (%s)\n",
              kGoalMicros, whole.median <= kGoalMicros ? "met" : "missed", kGoalPeerFactor, kGoalPeerMarginMicros,
              peer_bound, whole.median <= peer_bound ? "met" : "missed");
  mcp.close_stdin();
  mcp.wait_exit();
  return 0;
}
