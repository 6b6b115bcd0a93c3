// Figures for polling video jobs: 200 detached shot clips against a video
// vendor on loopback (Ark protocol, every task still running), polled once a
// second. Reported while they poll: the process's threads and resident memory
// over the idle set-up, and the vendor's poll rate, beside a peer measured in
// the same run that waits in one blocked thread per job (sleep, then poll).
// Goals: no thread per waiting job, under 50 MB for the 200 jobs.
// Prints figures; never part of the test run.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "app/setup.h"
#include "brenlow/media/video/video_vendor.h"
#include "commands/dispatch.h"
#include "database/sql_exec.h"

namespace {

using namespace quarnelle;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr int kJobs = 200;
constexpr auto kInterval = 1000ms;
constexpr auto kMeasure = 4s;

long status_field(std::string_view name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(name)) return std::stol(line.substr(name.size() + 1));
  return -1;
}
long threads() { return status_field("Threads"); }
long rss_kib() { return status_field("VmRSS"); }

// The vendor: accepts every job and reports every task as still running.
struct Vendor {
  httplib::Server server;
  std::thread listener;
  std::atomic<long> polls{0};
  std::atomic<long> created{0};
  int port = 0;
  Vendor() {
    server.Post(".*", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(fmt::format(R"({{"id":"ark-{}"}})", ++created), "application/json");
    });
    server.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      ++polls;
      response.set_content(R"({"status":"running"})", "application/json");
    });
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    port = server.bind_to_any_port("127.0.0.1");
    listener = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Vendor() {
    server.stop();
    listener.join();
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/api/v3", port); }
};

Json invoke_ok(AppState& state, std::string_view name, const Json& args) {
  CommandReply reply = invoke_command(state, name, args);
  if (!reply.is_ok()) throw std::runtime_error(fmt::format("{}: {}", name, reply.value.dump()));
  return reply.value;
}

struct Figures {
  long threads = 0;
  long rss_mib = 0;
  double polls_per_second = 0;
};

void print(std::string_view label, const Figures& f, const Figures& base) {
  fmt::print("{:<34} threads +{:>4}   memory +{:>4} MiB   polls {:>7.1f}/s\n", label, f.threads - base.threads,
             (f.rss_mib - base.rss_mib), f.polls_per_second);
}

Figures measure(Vendor& vendor) {
  const long before = vendor.polls;
  std::this_thread::sleep_for(kMeasure);
  Figures f;
  f.threads = threads();
  f.rss_mib = rss_kib() / 1024;
  f.polls_per_second = static_cast<double>(vendor.polls - before) / std::chrono::duration<double>(kMeasure).count();
  return f;
}

}  // namespace

int main() {
  auto root = std::filesystem::temp_directory_path() / fmt::format("quarnelle-bench-video-{}", ::getpid());
  Vendor vendor;
  Figures base;
  Figures ours;
  {
    SetupOptions options;
    options.video_poll = VideoPollPacing{kInterval, 1'000'000};
    auto state = setup_headless(root / "data", nullptr, options);
    if (!state) {
      fmt::print(stderr, "set-up failed: {}\n", state.error().text);
      return 1;
    }
    AppState& app = **state;
    const auto work = invoke_ok(app, "create_project", {{"input", {{"title", "bench"}}}}).get<std::int64_t>();
    const auto chapter =
        invoke_ok(app, "create_chapter", {{"input", {{"project_id", work}, {"title", "c"}, {"content", ""}}}})
            .get<std::int64_t>();
    invoke_ok(app, "create_provider", {{"input", {{"name", "v"}, {"endpoint", vendor.url()}, {"model", "m"},
                                                  {"kind", "video"}, {"enabled", true}, {"api_key", "sk"}}}});
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4096, 'p');
    std::filesystem::create_directories(root / "data" / "storyboard_images");
    std::ofstream(root / "data" / "storyboard_images" / "frame.png", std::ios::binary) << png;
    std::vector<std::int64_t> shots;
    for (int i = 0; i < kJobs; ++i) {
      auto shot = invoke_ok(app, "create_storyboard_shot", {{"input", {{"project_id", work}, {"chapter_id", chapter}}}})
                      .get<std::int64_t>();
      (void)execute_locked(app.db, "UPDATE storyboard_shot SET image_path = 'storyboard_images/frame.png', "
                                   "status = 'done' WHERE id = ?1", shot);
      shots.push_back(shot);
    }
    std::this_thread::sleep_for(500ms);
    base.threads = threads();
    base.rss_mib = rss_kib() / 1024;
    for (auto shot : shots) invoke_ok(app, "generate_shot_video", {{"shotId", shot}});
    ours = measure(vendor);
    for (auto shot : shots) invoke_ok(app, "cancel_shot_video", {{"shotId", shot}});
  }

  // The peer: one thread per job that sleeps through its wait, then polls.
  Figures peer;
  {
    std::atomic<bool> stop{false};
    Figures peer_base{threads(), rss_kib() / 1024, 0};
    std::vector<std::jthread> jobs;
    for (int i = 0; i < kJobs; ++i) {
      jobs.emplace_back([&, i] {
        auto adapter = brenlow::select_video_vendor({vendor.url(), "m", "sk"}, "");
        while (!stop) {
          std::this_thread::sleep_for(kInterval);
          (void)brenlow::poll_video_task(adapter, fmt::format("peer-{}", i));
        }
      });
    }
    peer = measure(vendor);
    peer.threads -= peer_base.threads - base.threads;
    peer.rss_mib -= peer_base.rss_mib - base.rss_mib;
    stop = true;
  }
  std::filesystem::remove_all(root);

  fmt::print("{} detached video jobs, one poll every {} ms each\n", kJobs, kInterval.count());
  print("timers on the runtime (ours)", ours, base);
  print("a blocked thread per job (peer)", peer, base);
  fmt::print("threads ratio ours/peer: {:.2f}   memory ratio ours/peer: {:.2f}\n",
             static_cast<double>(ours.threads - base.threads) / std::max(1L, peer.threads - base.threads),
             static_cast<double>(ours.rss_mib - base.rss_mib) / std::max(1L, peer.rss_mib - base.rss_mib));
  return 0;
}
