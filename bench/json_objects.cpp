// Figures for reading one JSON object of 200,000 members (a large client
// configuration or package manifest): the strict reader (repeats refused),
// its document form (every value's place kept) and the plain reader, each
// beside nlohmann's own parser reading the same text (the peer: the least
// work a reader that builds the same tree can do). Goal: each a small
// multiple of the peer (linear in the members, never quadratic). Prints the
// best of a few rounds in milliseconds; never part of the test run.

#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/plain_json.h"
#include "shared/strict_json.h"
#include "support/bench_support.h"

namespace {

constexpr std::size_t kMembers = 200'000;
constexpr int kRounds = 5;

std::string object_of_members(std::size_t count) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) text += fmt::format("{}\"k{:07}\":{}", i == 0 ? "" : ",", i, i);
  return text + "}";
}

}  // namespace

int main() {
  using namespace quarnelle;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string text = object_of_members(kMembers);
  const std::string document = "[" + text + "]";

  std::size_t size = 0;
  const double peer = bench::best_seconds([&] { return nlohmann::ordered_json::parse(text).size(); }, size, kRounds);
  std::printf("nlohmann::ordered_json::parse (peer): %.1f ms, %zu members\n", peer * 1e3, size);

  bool read = false;
  const auto report = [&](const char* what, double seconds) {
    std::printf("%s: %.1f ms (%.2f× the peer; goal: a small multiple, read %s)\n", what, seconds * 1e3, seconds / peer,
                read ? "whole" : "FAILED");
  };
  report("parse_strict_json",
         bench::best_seconds([&] { return static_cast<bool>(parse_strict_json(text)); }, read, kRounds));
  report("parse_strict_json_document",
         bench::best_seconds([&] { return static_cast<bool>(parse_strict_json_document(document)); }, read, kRounds));
  report("parse_plain_json", bench::best_seconds([&] { return parse_plain_json(text).has_value(); }, read, kRounds));
  return read ? 0 : 1;
}
