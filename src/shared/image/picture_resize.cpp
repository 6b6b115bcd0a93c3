/*
 * Resamples with two weight tables, one for columns and one for rows, each built once by
 * contributions(). For every output row, each source row it covers is first averaged across and
 * then added in with its own weight, so a whole intermediate picture is never stored. The weights
 * of one output pixel sum to about 1, which keeps flat areas at their value.
 */
#include "shared/image/picture_resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quarnelle {
namespace {

struct Contribution {
  std::uint32_t source = 0;
  float weight = 0.0f;
};

// For each output index, the source pixels it covers with normalised weights.
std::vector<std::vector<Contribution>> contributions(std::uint32_t source_size, std::uint32_t target_size) {
  std::vector<std::vector<Contribution>> table(target_size);
  const double scale = static_cast<double>(source_size) / target_size;
  for (std::uint32_t i = 0; i < target_size; ++i) {
    // Going from 5 pixels to 2 gives scale 2.5: output 0 covers 0 to 2.5, so sources 0, 1 and 2
    // get 1, 1 and 0.5, normalised to 0.4, 0.4 and 0.2.
    const double begin = i * scale;
    const double end = std::min<double>((i + 1) * scale, source_size);
    auto first = static_cast<std::uint32_t>(std::floor(begin));
    auto& list = table[i];
    double total = 0.0;
    for (std::uint32_t j = first; j < source_size && j < end; ++j) {
      const double covered = std::min<double>(j + 1, end) - std::max<double>(j, begin);
      if (covered <= 0.0) continue;
      list.push_back({j, static_cast<float>(covered)});
      total += covered;
    }
    // Keeps each list non-empty should rounding leave no positive cover.
    if (list.empty()) list.push_back({std::min(first, source_size - 1), 1.0f});
    else
      for (auto& c : list) c.weight = static_cast<float>(c.weight / total);
  }
  return table;
}

}  // namespace

Picture resize_area_average(const Picture& source, std::uint32_t width, std::uint32_t height) {
  Picture out;
  out.width = std::max<std::uint32_t>(width, 1);
  out.height = std::max<std::uint32_t>(height, 1);
  out.channels = source.channels;
  out.pixels.assign(out.row_bytes() * out.height, 0);
  // Must precede the tables, where source_size - 1 would wrap for an empty source; the result is
  // then all zero samples.
  if (source.width == 0 || source.height == 0) return out;

  const auto columns = contributions(source.width, out.width);
  const auto rows = contributions(source.height, out.height);
  const std::size_t channels = source.channels;
  std::vector<float> horizontal(out.width * channels);
  std::vector<float> accumulated(out.width * channels);

  for (std::uint32_t oy = 0; oy < out.height; ++oy) {
    std::fill(accumulated.begin(), accumulated.end(), 0.0f);
    for (const Contribution& row : rows[oy]) {
      const std::uint8_t* in = source.row(row.source);
      for (std::uint32_t ox = 0; ox < out.width; ++ox) {
        for (std::size_t c = 0; c < channels; ++c) {
          float sum = 0.0f;
          for (const Contribution& column : columns[ox]) sum += column.weight * in[column.source * channels + c];
          horizontal[ox * channels + c] = sum;
        }
      }
      for (std::size_t k = 0; k < accumulated.size(); ++k) accumulated[k] += row.weight * horizontal[k];
    }
    std::uint8_t* target = out.pixels.data() + out.row_bytes() * oy;
    // Rounds to nearest; the clamp stops float drift past 255 from wrapping in the cast.
    for (std::size_t k = 0; k < accumulated.size(); ++k)
      target[k] = static_cast<std::uint8_t>(std::clamp(std::lround(accumulated[k]), 0L, 255L));
  }
  return out;
}

}  // namespace quarnelle
