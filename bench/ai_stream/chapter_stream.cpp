// A streamed chapter of 50,000 characters in 5,000 small chunks:
//   - the stream decoder alone on the chunk bytes (the raw figure);
//   - the chapter command's per-chunk path on the same bytes: decoding, the
//     "delta" event on ai://chapter-stream handed to a listener, and the text
//     kept;
//   - for context, the whole command through the dispatcher against the fake
//     vendor on 127.0.0.1, beside a plain streamed read of the same reply
//     (both include the loopback transfer, so only their difference is the
//     command's own).
// Prints nanoseconds and allocations per chunk (medians of several rounds) and
// the ratio of what the command path adds to the decoder's own cost.
// Goal: the command path adds less than 2x the decoder's cost.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/setup.h"
#include "brenlow/client/transport_error.h"
#include "brenlow/stream/event_stream_decoder.h"
#include "brenlow/stream/stream_reader.h"
#include "commands/dispatch.h"
#include "services/ai/chapter_writing.h"
#include "services/ai/stream_forwarding.h"
#include "support/fake_vendor.h"
#include "support/temp_dir.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Every allocation of the process is counted (the figures below run on one
// thread with nothing else allocating).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace quarnelle;
using Stopwatch = std::chrono::steady_clock;

constexpr int kChunks = 5000;
constexpr int kCharsPerChunk = 10;
constexpr int kRounds = 9;

struct Figure {
  double ns_per_chunk = 0;
  double allocs_per_chunk = 0;
};

template <class Run>
Figure measure(Run run) {
  std::vector<double> times, allocs;
  for (int round = 0; round < kRounds; ++round) {
    const auto before = g_allocations.load();
    const auto start = Stopwatch::now();
    run();
    const auto elapsed = std::chrono::duration<double, std::nano>(Stopwatch::now() - start).count();
    times.push_back(elapsed / kChunks);
    allocs.push_back(static_cast<double>(g_allocations.load() - before) / kChunks);
  }
  std::ranges::sort(times);
  std::ranges::sort(allocs);
  return {times[times.size() / 2], allocs[allocs.size() / 2]};
}

std::vector<std::string> chapter_pieces() {
  std::vector<std::string> pieces;
  const std::string piece = "夜色渐深灯一盏盏亮";  // 9 characters, and a digit
  for (int i = 0; i < kChunks; ++i) pieces.push_back(piece + std::to_string(i % 10));
  return pieces;
}

// A listener that reads each event's text: the core's path ends where the
// event is handed to the sink (what the desktop shell then does with it is
// the shell's own cost).
class ReadingSink final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    text_bytes_ += payload["text"].get_ref<const std::string&>().size();
    ++events_;
  }
  std::size_t events() const { return events_; }

 private:
  std::size_t text_bytes_ = 0;
  std::size_t events_ = 0;
};

void run_decoder(const std::vector<std::string>& chunks) {
  brenlow::StreamDecoder decoder(brenlow::ProviderProtocol::OpenAiCompatible);
  std::size_t deltas = 0;
  for (const auto& chunk : chunks) deltas += decoder.feed(chunk).size();
  auto summary = std::move(decoder).finish();
  if (deltas == 0 || summary.outcome.kind != brenlow::StreamOutcome::Kind::Complete) std::abort();
}

void run_command_path(const std::vector<std::string>& chunks) {
  ReadingSink sink;
  ai::StreamForwarder forward(sink, ai::kChapterStreamEvent);
  brenlow::StreamDecoder decoder(brenlow::ProviderProtocol::OpenAiCompatible);
  std::string text;
  for (const auto& chunk : chunks)
    for (const auto& delta : decoder.feed(chunk)) forward(delta, text);
  auto summary = std::move(decoder).finish();
  for (const auto& delta : summary.deltas) forward(delta, text);
  if (sink.events() != static_cast<std::size_t>(kChunks) ||
      text.size() != static_cast<std::size_t>(kChunks) * (9 * 3 + 1))
    std::abort();
}

// The whole command through the dispatcher, and a plain read of the same reply.
struct EndToEnd {
  double command_ns_per_chunk = 0;
  double plain_read_ns_per_chunk = 0;
};

EndToEnd run_end_to_end(const std::vector<std::string>& pieces) {
  testing::FakeVendor vendor;
  testing::TempDir dir("quarnelle-bench");
  auto sink = std::make_shared<ReadingSink>();
  auto state = setup_headless(dir.path() / "data", sink);
  if (!state) std::abort();
  auto created = invoke_command(**state, "create_provider",
                                {{"input",
                                  {{"name", "bench"},
                                   {"endpoint", vendor.url("/v1")},
                                   {"model", "bench-model"},
                                   {"enabled", true},
                                   {"api_key", "sk-bench"}}}});
  auto work = invoke_command(**state, "create_project", {{"input", {{"title", "书"}}}});
  if (!created.is_ok() || !work.is_ok()) std::abort();
  const auto chunks = testing::openai_stream_chunks(pieces);
  std::vector<double> command, plain;
  for (int round = 0; round < 3; ++round) {
    vendor.enqueue(testing::ScriptedAnswer::stream(chunks));
    auto start = Stopwatch::now();
    auto reply = invoke_command(**state, "ai_generate_chapter",
                                {{"request", {{"project_id", work.value}, {"chapter_id", 1}, {"auto_revise", false}}}});
    command.push_back(std::chrono::duration<double, std::nano>(Stopwatch::now() - start).count() / kChunks);
    if (!reply.is_ok()) std::abort();

    vendor.enqueue(testing::ScriptedAnswer::stream(chunks));
    brenlow::ChatProviderConfig config{vendor.url("/v1"), "bench-model", "sk-bench", false,
                                       brenlow::build_chat_http_client()};
    start = Stopwatch::now();
    auto text = brenlow::stream_chat(config, {{"user", "x"}}, 0.85f, 8192, brenlow::collect_stream_text);
    plain.push_back(std::chrono::duration<double, std::nano>(Stopwatch::now() - start).count() / kChunks);
    if (!text) std::abort();
  }
  std::ranges::sort(command);
  std::ranges::sort(plain);
  return {command[1], plain[1]};
}

}  // namespace

int main() {
  const auto pieces = chapter_pieces();
  const auto chunks = testing::openai_stream_chunks(pieces);  // the bytes the vendor sends, one piece per chunk
  std::size_t bytes = 0;
  for (const auto& chunk : chunks) bytes += chunk.size();
  fmt::print("streamed chapter: {} characters in {} chunks, {} bytes of event stream\n", kChunks * kCharsPerChunk,
             kChunks, bytes);

  const Figure decoder = measure([&] { run_decoder(chunks); });
  const Figure command = measure([&] { run_command_path(chunks); });
  fmt::print("stream decoder alone:        {:8.0f} ns/chunk  {:6.2f} allocations/chunk\n", decoder.ns_per_chunk,
             decoder.allocs_per_chunk);
  fmt::print("chapter command path:        {:8.0f} ns/chunk  {:6.2f} allocations/chunk\n", command.ns_per_chunk,
             command.allocs_per_chunk);
  const double added_time = (command.ns_per_chunk - decoder.ns_per_chunk) / decoder.ns_per_chunk;
  const double added_allocs = (command.allocs_per_chunk - decoder.allocs_per_chunk) / decoder.allocs_per_chunk;
  fmt::print("added by the command path:   {:8.2f}x the decoder's time, {:.2f}x its allocations (goal < 2x)\n",
             added_time, added_allocs);

  const EndToEnd e2e = run_end_to_end(pieces);
  fmt::print("through the dispatcher:      {:8.0f} ns/chunk (a plain streamed read of the same reply: {:.0f} ns/chunk;"
             " both include the loopback transfer)\n",
             e2e.command_ns_per_chunk, e2e.plain_read_ns_per_chunk);
  return 0;
}
