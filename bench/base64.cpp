// The program's base64 encoder over 8 MB of random bytes (a picture sent to a
// vendor as a data URL is of that size), beside its peer measured in the same
// run, in turns: OpenSSL's EVP_EncodeBlock writing the same text into a
// buffer made ready once. Prints the median of each and the ratio; the goal is
// the peer's time, within a few per cent.
//
//   bench_base64 [rounds]   (15 by default)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "shared/base64.h"

namespace {

constexpr std::size_t kBytes = 8u << 20;  // cut to whole 3-byte groups, so one EVP call writes it

template <class Run>
double seconds_of(Run&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::mt19937_64 random(20261227);
  std::string bytes(kBytes - kBytes % 3, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());

  std::string peer_text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  std::vector<double> ours;
  std::vector<double> peer;
  std::size_t same = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string text;
    ours.push_back(seconds_of([&] { text = quarnelle::base64_encode(bytes); }));
    peer.push_back(seconds_of([&] {
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(peer_text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    }));
    same += text == std::string_view(peer_text).substr(0, text.size()) ? 1 : 0;
  }
  const double ours_median = median(ours);
  const double peer_median = median(peer);
  fmt::print("base64 of {:.1f} MiB, median of {} rounds\n", static_cast<double>(bytes.size()) / (1 << 20), rounds);
  fmt::print("  base64_encode     {:8.2f} ms\n", ours_median * 1e3);
  fmt::print("  EVP_EncodeBlock   {:8.2f} ms (peer)\n", peer_median * 1e3);
  fmt::print("  ratio             {:8.2f}x\n", ours_median / peer_median);
  fmt::print("  same text         {} of {} rounds\n", same, rounds);
  return same == static_cast<std::size_t>(rounds) ? 0 : 1;
}
