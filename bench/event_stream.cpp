// Event-stream parsing throughput on a large recorded stream, side by side with
// naive line-splitting baselines in the same run. Prints MB/s for each.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/stream/event_stream_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A recorded-style OpenAI stream: role chunk, many content chunks with CJK
// text, usage and finish, [DONE]. About `target_bytes` long.
std::string make_stream(std::size_t target_bytes) {
  std::string body;
  int i = 0;
  while (body.size() < target_bytes) {
    nlohmann::ordered_json chunk = {
        {"id", "chatcmpl-bench"},
        {"object", "chat.completion.chunk"},
        {"created", 1700000000},
        {"model", "bench-model"},
        {"choices", {{{"index", 0}, {"delta", {{"content", "夜色渐深，城里的灯一盏盏亮起来。" + std::to_string(i++)}}},
                      {"finish_reason", nullptr}}}}};
    body += "data: " + chunk.dump() + "\n\n";
  }
  body += "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":9,"
          "\"completion_tokens\":99}}\n\ndata: [DONE]\n\n";
  return body;
}

template <class Fn>
double megabytes_per_second(const std::string& body, int rounds, Fn&& run) {
  auto start = Clock::now();
  std::size_t sink = 0;
  for (int r = 0; r < rounds; ++r) sink += run();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (sink == 0) std::puts("");  // keep the work observable
  return static_cast<double>(body.size()) * rounds / (1024.0 * 1024.0) / seconds;
}

}  // namespace

int main() {
  const std::string body = make_stream(16 * 1024 * 1024);
  const std::size_t chunk = 4096;  // a typical socket read
  const int rounds = 3;

  double decoder = megabytes_per_second(body, rounds, [&] {
    quarnelle::brenlow::StreamDecoder d(quarnelle::brenlow::ProviderProtocol::OpenAiCompatible);
    std::size_t texts = 0;
    for (std::size_t at = 0; at < body.size(); at += chunk)
      texts += d.feed(std::string_view(body).substr(at, chunk)).size();
    auto summary = std::move(d).finish();
    return texts + summary.deltas.size();
  });

  double split_only = megabytes_per_second(body, rounds, [&] {
    std::istringstream in(body);
    std::string line;
    std::size_t data_lines = 0;
    while (std::getline(in, line))
      if (line.rfind("data: ", 0) == 0) ++data_lines;
    return data_lines;
  });

  double split_and_json = megabytes_per_second(body, rounds, [&] {
    std::istringstream in(body);
    std::string line;
    std::size_t text_bytes = 0;
    while (std::getline(in, line)) {
      if (line.rfind("data: ", 0) != 0 || line == "data: [DONE]") continue;
      auto value = nlohmann::json::parse(line.substr(6), nullptr, false);
      if (value.is_discarded() || !value.contains("choices")) continue;
      auto& delta = value["choices"][0]["delta"];
      if (delta.contains("content")) text_bytes += delta["content"].get_ref<const std::string&>().size();
    }
    return text_bytes;
  });

  std::printf("event stream: %.1f MB, fed in %zu-byte chunks, %d rounds\n",
              static_cast<double>(body.size()) / (1024.0 * 1024.0), chunk, rounds);
  std::printf("  StreamDecoder (lines, events, JSON, deltas): %8.1f MB/s\n", decoder);
  std::printf("  naive getline + JSON parse of data lines:    %8.1f MB/s\n", split_and_json);
  std::printf("  naive getline only (no JSON):                %8.1f MB/s\n", split_only);
  return 0;
}
