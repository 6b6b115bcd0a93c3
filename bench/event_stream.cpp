// Event-stream decoding throughput on a large recorded-style stream, beside
// peers that decode the same bytes in the same run:
//   - the same framing with a plain full parse of every event's JSON (a tree
//     per event, then the text looked up in it): what the decoder would cost
//     if its dialects built whole trees;
//   - eventsource-parser + JSON.parse under Node (when node and the package
//     are installed: `npm install --prefix build/bench eventsource-parser@3`),
//     fed the same chunks through a streaming TextDecoder.
// Prints MB/s (medians of several rounds) and the ratios. Goal: at least 2x
// the Node peer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "brenlow/stream/event_stream_decoder.h"
#include "brenlow/stream/event_stream_framer.h"
#include "shared/plain_json.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::brenlow;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 4096;  // a typical socket read
constexpr int kRounds = 7;

// A recorded-style OpenAI stream: many content chunks with CJK text, then
// usage, finish and [DONE]. About `target_bytes` long.
std::string make_openai_stream(std::size_t target_bytes) {
  std::string body;
  for (int i = 0; body.size() < target_bytes; ++i) {
    nlohmann::ordered_json chunk = {
        {"id", "chatcmpl-bench"},
        {"object", "chat.completion.chunk"},
        {"created", 1700000000},
        {"model", "bench-model"},
        {"choices", {{{"index", 0}, {"delta", {{"content", "夜色渐深，城里的灯一盏盏亮起来。" + std::to_string(i)}}},
                      {"finish_reason", nullptr}}}}};
    body += "data: " + chunk.dump() + "\n\n";
  }
  body += "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":9,"
          "\"completion_tokens\":99}}\n\ndata: [DONE]\n\n";
  return body;
}

// The same for the Anthropic event format.
std::string make_anthropic_stream(std::size_t target_bytes) {
  std::string body =
      "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_bench\",\"model\":\"bench\","
      "\"usage\":{\"input_tokens\":9}}}\n\nevent: content_block_start\ndata: {\"type\":\"content_block_start\","
      "\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
  for (int i = 0; body.size() < target_bytes; ++i) {
    nlohmann::ordered_json event = {
        {"type", "content_block_delta"},
        {"index", 0},
        {"delta", {{"type", "text_delta"}, {"text", "夜色渐深，城里的灯一盏盏亮起来。" + std::to_string(i)}}}};
    body += "event: content_block_delta\ndata: " + event.dump() + "\n\n";
  }
  body += "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},"
          "\"usage\":{\"output_tokens\":99}}\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
  return body;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

double megabytes(const std::string& body) { return static_cast<double>(body.size()) / 1e6; }

template <class Run>
double seconds_of(Run&& run, std::size_t& sink) {
  const auto start = Clock::now();
  sink += run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t decode(const std::string& body, ProviderProtocol protocol) {
  StreamDecoder decoder(protocol);
  std::size_t text_bytes = 0;
  auto count = [&](const std::vector<StreamDelta>& deltas) {
    for (const auto& d : deltas)
      if (const auto* text = std::get_if<delta::Text>(&d)) text_bytes += text->text.size();
  };
  for (std::size_t at = 0; at < body.size(); at += kChunk) count(decoder.feed(std::string_view(body).substr(at, kChunk)));
  count(std::move(decoder).finish().deltas);
  return text_bytes;
}

// The same framing, then a whole tree per event and the text looked up in it.
std::size_t frame_and_parse_whole_trees(const std::string& body) {
  EventStreamFramer framer;
  std::size_t text_bytes = 0;
  auto on_event = [&](const ServerSentEvent& event) {
    if (event.data == "[DONE]") return;
    auto value = parse_plain_json(event.data);
    if (!value || !value->is_object()) return;
    auto choices = value->find("choices");
    if (choices == value->end() || !choices->is_array() || choices->empty()) return;
    const auto& choice = (*choices)[0];
    if (!choice.is_object()) return;
    auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object()) return;
    auto content = delta->find("content");
    if (content != delta->end() && content->is_string()) text_bytes += content->get_ref<const std::string&>().size();
  };
  for (std::size_t at = 0; at < body.size(); at += kChunk) framer.feed(std::string_view(body).substr(at, kChunk), on_event);
  framer.finish(on_event);
  return text_bytes;
}

// The Node peer's MB/s, or none when node or eventsource-parser is missing.
std::optional<double> node_peer_megabytes_per_second(const std::string& body) {
  const std::filesystem::path modules = std::filesystem::path(QUARNELLE_BENCH_BINARY_DIR) / "node_modules";
  if (!std::filesystem::exists(modules / "eventsource-parser")) return std::nullopt;
  if (std::system("node --version > /dev/null 2>&1") != 0) return std::nullopt;
  const auto file = std::filesystem::temp_directory_path() / fmt::format("quarnelle-bench-stream-{}.txt", ::getpid());
  std::ofstream(file, std::ios::binary) << body;
  const std::string command = fmt::format("node '{}/event_stream_peer.mjs' '{}' {} {} '{}'", QUARNELLE_BENCH_SOURCE_DIR,
                                          file.string(), kChunk, kRounds, modules.string());
  std::optional<double> result;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    double value = 0;
    if (std::fscanf(pipe, "%lf", &value) == 1) result = value;
    ::pclose(pipe);
  }
  std::filesystem::remove(file);
  return result;
}

}  // namespace

int main() {
  const std::string openai = make_openai_stream(16 * 1000 * 1000);
  const std::string anthropic = make_anthropic_stream(16 * 1000 * 1000);

  std::vector<double> decoder_mbs, trees_mbs, anthropic_mbs;
  std::size_t sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    decoder_mbs.push_back(megabytes(openai) /
                          seconds_of([&] { return decode(openai, ProviderProtocol::OpenAiCompatible); }, sink));
    trees_mbs.push_back(megabytes(openai) / seconds_of([&] { return frame_and_parse_whole_trees(openai); }, sink));
    anthropic_mbs.push_back(megabytes(anthropic) /
                            seconds_of([&] { return decode(anthropic, ProviderProtocol::Anthropic); }, sink));
  }
  const auto node = node_peer_megabytes_per_second(openai);

  const double decoder = median(decoder_mbs);
  const double trees = median(trees_mbs);
  fmt::print("event stream: {:.1f} MB (OpenAI-style chunks, CJK text), fed in {}-byte chunks, median of {} rounds\n",
             megabytes(openai), kChunk, kRounds);
  fmt::print("  StreamDecoder (members read in place):        {:8.1f} MB/s\n", decoder);
  fmt::print("  same framing + a whole tree per event:        {:8.1f} MB/s   decoder {:.2f}x\n", trees,
             decoder / trees);
  if (node) {
    fmt::print("  eventsource-parser + JSON.parse (Node):       {:8.1f} MB/s   decoder {:.2f}x (goal >= 2x)\n", *node,
               decoder / *node);
  } else {
    fmt::print("  eventsource-parser + JSON.parse (Node):       not measured (needs node and "
               "`npm install --prefix {} eventsource-parser@3`)\n",
               QUARNELLE_BENCH_BINARY_DIR);
  }
  fmt::print("  StreamDecoder on an Anthropic-style stream:   {:8.1f} MB/s\n", median(anthropic_mbs));
  return sink == 0 ? 1 : 0;
}
