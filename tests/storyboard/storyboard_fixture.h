#pragma once
// A work with one chapter in a headless app, and helpers to arrange shots,
// candidate pictures, media tasks and picture files directly.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/work_fixture.h"

namespace quarnelle::testing {

class StoryboardTest : public WorkTest {
 protected:
  StoryboardTest() = default;
  explicit StoryboardTest(SetupOptions options) : WorkTest(std::move(options)) {}

  // create_storyboard_shot with `fields` as the input (work and chapter filled
  // in when not given); the new id.
  std::int64_t new_shot(ojson fields = ojson::object()) const;
  // The live shot as the front end sees it; null when it is not live.
  ojson shot(std::int64_t id) const;
  std::vector<std::int64_t> listed_ids(std::int64_t chapter_id) const;

  // A file of `size` bytes at `relative` under the data directory.
  void put_file(std::string_view relative, std::size_t size) const;
  // Sets the shot's picture columns without any of the candidate rules.
  void set_picture(std::int64_t shot_id, std::optional<std::string> path, std::string_view status,
                   std::optional<std::string> seed = std::nullopt) const;
  // A live candidate row; its id.
  std::int64_t add_candidate(std::int64_t shot_id, std::string_view path, std::string_view source = "ai",
                             std::optional<std::string> seed = std::nullopt) const;
  // A product with one live point bound to `work`; the point's id.
  std::int64_t bind_product_with_point(std::int64_t work) const;

  std::int64_t work_ = new_work("分镜书");
  std::int64_t chapter_ = new_chapter(work_, "第一章");
};

}  // namespace quarnelle::testing
