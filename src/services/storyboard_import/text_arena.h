#pragma once
// Texts kept in large blocks that never move, so that views of them stay
// valid while more are added and the holder is moved: many short texts cost
// their bytes, not a string object and an allocation each, and the store
// never copies itself to grow.
//
// One arena belongs to one thread.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace quarnelle::storyboard_import {

class TextArena {
 public:
  // A lasting copy of `text` (empty texts take no room).
  std::string_view keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  // Bytes taken in the last block.
  std::size_t used_ = 0;
  // Texts too long to share a block, one allocation each.
  std::vector<std::unique_ptr<char[]>> long_texts_;
};

}  // namespace quarnelle::storyboard_import
