// Whole-book generation over 200 outlined chapters against the fake vendor on
// 127.0.0.1, which answers every request at once with a short text:
//   - the whole run (stream of each chapter, save, summary request, summary
//     store, progress events) through `run_book_generation`;
//   - beside it, the same requests sent with nothing around them (one
//     streamed chat and one plain chat per chapter, same messages size).
// The difference, divided by the chapters, is the program's own overhead per
// chapter: database reads and writes, the writing context, the prompts and
// the events. Goal: under 5 ms per chapter.
//
// The data directory is made under TMPDIR. Each chapter commits twice (its
// text, its summary), and each commit waits for the disk: on a busy disk that
// wait dominates; TMPDIR=/dev/shm shows the program's own part.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "app/setup.h"
#include "brenlow/client/transport_error.h"
#include "brenlow/protocol/chat.h"
#include "brenlow/stream/stream_reader.h"
#include "commands/dispatch.h"
#include "core/app_instance.h"
#include "database/sql_exec.h"
#include "services/ai/book_generation.h"
#include "services/ai/chapter_writing.h"
#include "support/fake_vendor.h"
#include "support/temp_dir.h"

namespace {

using namespace quarnelle;
using Stopwatch = std::chrono::steady_clock;

constexpr int kChapters = 200;
constexpr int kRounds = 3;

class CountingSink final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override { ++events_; }
  std::size_t events() const { return events_; }

 private:
  std::size_t events_ = 0;
};

double ms_since(Stopwatch::time_point start) {
  return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

}  // namespace

int main() {
  testing::FakeVendor vendor;
  vendor.set_default_reply("夜色渐深，灯一盏盏亮起来，他推门走进雨里。");
  testing::TempDir dir("quarnelle-bench");
  auto sink = std::make_shared<CountingSink>();
  auto state = setup_headless(dir.path() / "data", sink);
  if (!state) std::abort();
  AppState& app = **state;
  auto handle = find_app_handle(app);
  auto created = invoke_command(app, "create_provider",
                                {{"input",
                                  {{"name", "bench"},
                                   {"endpoint", vendor.url("/v1")},
                                   {"model", "bench-model"},
                                   {"enabled", true},
                                   {"api_key", "sk-bench"}}}});
  if (!created.is_ok() || !handle) std::abort();
  brenlow::ChatProviderConfig config{vendor.url("/v1"), "bench-model", "sk-bench", false,
                                     brenlow::build_chat_http_client()};

  std::vector<double> run_ms, peer_ms;
  for (int round = 0; round < kRounds; ++round) {
    auto work = invoke_command(app, "create_project", {{"input", {{"title", fmt::format("书{}", round)}}}});
    if (!work.is_ok()) std::abort();
    const std::int64_t project_id = work.value.get<std::int64_t>();
    for (int i = 0; i < kChapters; ++i) {
      auto chapter = invoke_command(
          app, "create_chapter",
          {{"input",
            {{"project_id", project_id}, {"title", fmt::format("第{}章", i + 1)}, {"outline", "主角进城，遇见旧友。"}}}});
      if (!chapter.is_ok()) std::abort();
    }
    const auto events_before = sink->events();
    auto start = Stopwatch::now();
    auto outcome = ai::run_book_generation(*handle, app, {project_id, true, false});
    run_ms.push_back(ms_since(start));
    if (!outcome || outcome->written != kChapters || sink->events() - events_before != 2 * kChapters + 1)
      std::abort();

    // The same traffic with nothing around it: the messages of the last
    // chapter, streamed, then a plain request, per chapter.
    const auto messages = ai::build_chapter_messages(app, project_id, 1, "第1章", "").messages;
    start = Stopwatch::now();
    for (int i = 0; i < kChapters; ++i) {
      auto text = brenlow::stream_chat(config, messages, 0.85f, 8192, brenlow::collect_stream_text);
      auto summary = brenlow::chat_complete(config, messages, 0.3f, std::nullopt);
      if (!text || !summary) std::abort();
    }
    peer_ms.push_back(ms_since(start));
  }
  std::ranges::sort(run_ms);
  std::ranges::sort(peer_ms);
  const double run = run_ms[kRounds / 2], peer = peer_ms[kRounds / 2];
  fmt::print("whole-book run over {} chapters:       {:8.1f} ms ({:.3f} ms/chapter)\n", kChapters, run,
             run / kChapters);
  fmt::print("the same requests with nothing around: {:8.1f} ms ({:.3f} ms/chapter)\n", peer, peer / kChapters);
  fmt::print("the program's own overhead:            {:8.3f} ms/chapter (goal < 5 ms)\n",
             std::max(0.0, run - peer) / kChapters);
  return 0;
}
