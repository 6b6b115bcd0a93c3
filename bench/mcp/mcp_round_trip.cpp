// Round trips through quarnelle-mcp as an AI client sees them: a tools/call
// that is forwarded to a fake local RPC on loopback and answered, and a
// tools/list. Prints the median and the 99th percentile of a thousand each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "support/fake_rpc_server.h"
#include "support/mcp_process.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using quarnelle::mcp::testing::FakeRpcServer;
using quarnelle::mcp::testing::McpProcess;
using quarnelle::mcp::testing::TempDir;

constexpr int kRounds = 1000;
constexpr int kWarmUp = 50;

// Times request-to-answer of one exchange at a time; each answer is checked
// after its clock has stopped.
template <typename Check>
std::vector<double> time_round_trips(McpProcess& mcp, int rounds, const json& request, Check check) {
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(rounds));
  const std::string line = request.dump();
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = mcp.exchange_line(line);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
    if (!check(json::parse(answer))) throw std::runtime_error("unexpected answer: " + answer.substr(0, 200));
  }
  return micros;
}

void report(const char* what, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  const double median = micros[micros.size() / 2];
  const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  std::printf("%-40s median %9.1f us   p99 %9.1f us   (%zu round trips)\n", what, median, p99, micros.size());
}

}  // namespace

int main() {
  TempDir dir;
  FakeRpcServer rpc;
  const auto endpoint = dir.write("mcp-rpc.json", quarnelle::mcp::testing::endpoint_file_json(rpc.url(), "bench"));
  McpProcess mcp({{"QUARNELLE_RPC_ENDPOINT", endpoint.string()}});
  mcp.handshake();

  // One request at a time, so reusing an id is harmless.
  const json call = quarnelle::mcp::testing::jsonrpc_request(
      1, "tools/call", {{"name", "get_chapter"}, {"arguments", {{"chapter_id", 42}}}});
  const auto call_ok = [](const json& answer) { return answer["result"]["isError"] == false; };
  const json list = quarnelle::mcp::testing::jsonrpc_request(2, "tools/list");
  const auto list_ok = [](const json& answer) { return !answer["result"]["tools"].empty(); };

  time_round_trips(mcp, kWarmUp, call, call_ok);
  report("tools/call get_chapter via local RPC", time_round_trips(mcp, kRounds, call, call_ok));
  time_round_trips(mcp, kWarmUp, list, list_ok);
  report("tools/list (every definition)", time_round_trips(mcp, kRounds, list, list_ok));
  return mcp.wait_exit();
}
