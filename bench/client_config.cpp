// Figures for an AI client's configuration file of a hundred thousand keys
// (4.6 MB, as a long-used ~/.claude.json grows): the clients' status as the
// window asks for it, and the set-up that writes the quarnelle-mcp entry into
// the file, beside the bare JSON library reading the same file and writing it
// back whole (its peer: the least work a set-up that keeps every key can do).
// Goal: each at most 2 s, and a small multiple of the peer. Prints the best of
// a few rounds in milliseconds; never part of the test run.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/setup.h"
#include "services/client_integration/client_setup.h"
#include "support/bench_support.h"

namespace {

using namespace quarnelle;
namespace fs = std::filesystem;

constexpr int kKeys = 100'000;
constexpr int kRounds = 5;

std::string user_file_text() {
  std::string text = "{\n";
  for (int i = 0; i < kKeys; ++i) text += fmt::format("  \"project-{:06}\": \"{}\",\n", i, std::string(22, 'v'));
  text += "  \"mcpServers\": {\"other\": {\"command\": \"x\"}}\n}\n";
  return text;
}

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The clients an ok status answer lists; 0 for a failed one.
std::size_t clients_listed(const CommandReply& reply) {
  if (reply.kind != CommandReplyKind::ok) return 0;
  return reply.json_text.empty() ? reply.value.size() : nlohmann::json::parse(reply.json_text).size();
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / fmt::format("quarnelle-bench-clients-{}", ::getpid());
  const fs::path home = dir / "home";
  const fs::path program_dir = dir / "program";
  write_text(program_dir / "quarnelle-mcp", "#!/bin/sh\n");
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  const fs::path file = home / ".claude.json";
  const std::string text = user_file_text();
  int status = 0;
  {
    auto state = setup_headless(dir / "data", nullptr);
    if (!state) {
      std::fprintf(stderr, "set-up failed: %s\n", display_app_error(state.error()).c_str());
      return 1;
    }
    AppState& app = **state;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::size_t seen = 0;
    const double peer = bench::best_seconds(
        [&] {
          write_text(file, text);
          const auto parsed = nlohmann::json::parse(read_text(file));
          write_text(dir / "peer.json", parsed.dump(2));
          return parsed.size();
        },
        seen, kRounds);

    std::size_t clients = 0;
    const double before = bench::best_seconds(
        [&] {
          write_text(file, text);
          return clients_listed(bench::call_as_window(app, "mcp_client_status"));
        },
        clients, kRounds);

    bool written = false;
    client_integration::SetupInput input;
    input.client = "claude_code";
    const double setup = bench::best_seconds(
        [&] {
          write_text(file, text);
          return client_integration::setup_mcp_for_client(app.db, dir / "data", input, program_dir / "quarnelle")
              .has_value();
        },
        written, kRounds);

    const double after = bench::best_seconds(
        [&] { return clients_listed(bench::call_as_window(app, "mcp_client_status")); }, clients, kRounds);

    if (seen != kKeys + 1 || !written || clients == 0) {
      std::fprintf(stderr, "a round did not do its work (keys %zu, set-up %d, %zu clients)\n", seen,
                   static_cast<int>(written), clients);
      status = 1;
    }
    fmt::print("client file of {} keys ({:.1f} MB)\n", kKeys, static_cast<double>(text.size()) / 1e6);
    fmt::print("  peer: JSON library reads and rewrites the file  {:8.1f} ms\n", peer * 1e3);
    fmt::print("  mcp_client_status, no entry yet                 {:8.1f} ms  {:5.2f}x peer  (goal <= 2000 ms)\n",
               before * 1e3, before / peer);
    fmt::print("  set-up of the claude_code entry                 {:8.1f} ms  {:5.2f}x peer  (goal <= 2000 ms)\n",
               setup * 1e3, setup / peer);
    fmt::print("  mcp_client_status, entry in place               {:8.1f} ms  {:5.2f}x peer  (goal <= 2000 ms)\n",
               after * 1e3, after / peer);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return status;
}
