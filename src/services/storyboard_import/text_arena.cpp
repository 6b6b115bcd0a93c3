#include "services/storyboard_import/text_arena.h"

#include <cstring>

namespace quarnelle::storyboard_import {
namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
// Longer texts get an allocation of their own, so that a block's unused
// tail stays below a quarter of it.
constexpr std::size_t kLongTextBytes = kBlockBytes / 4;

}  // namespace

std::string_view TextArena::keep(std::string_view text) {
  if (text.empty()) return {};
  char* at = nullptr;
  if (text.size() > kLongTextBytes) {
    long_texts_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    at = long_texts_.back().get();
  } else {
    if (blocks_.empty() || kBlockBytes - used_ < text.size()) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
      used_ = 0;
    }
    at = blocks_.back().get() + used_;
    used_ += text.size();
  }
  std::memcpy(at, text.data(), text.size());
  return std::string_view(at, text.size());
}

}  // namespace quarnelle::storyboard_import
