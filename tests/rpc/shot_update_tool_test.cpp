// The RPC update of a shot over the input's field table: each argument field,
// given alone, is written, and every other field keeps its stored value. A
// member added to the shot's input is updated and checked without a new line
// here, so an update that ignores it fails this test.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "services/storyboard/storyboard_inputs.h"
#include "shared/optional_value.h"
#include "shared/record_fields.h"
#include "shared/text_case.h"
#include "tool_fixture.h"

namespace quarnelle::testing {
namespace {

// A value of the member's type for round `round`, different in every round
// and for every field; none for a type the test does not know.
template <class Member>
std::optional<ojson> sample(std::string_view key, int round) {
  using T = optional_value_t<Member>;
  if constexpr (std::is_same_v<T, std::string>) {
    return ojson(fmt::format("{}-{}", key, round));
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return ojson(100 * round + static_cast<std::int64_t>(key.size()));
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return ojson::array({fmt::format("{}-{}", key, round)});
  } else {
    return std::nullopt;
  }
}

// The argument fields the update does not write: the shot stays in its
// work, chapter and place. (The source and the point are no arguments.)
bool kept_by_update(std::string_view key) { return key == "project_id" || key == "chapter_id" || key == "order_index"; }

class ShotUpdateTool : public ToolTest {};

TEST_F(ShotUpdateTool, EachArgumentFieldIsWrittenAloneAndTheOthersKeepTheirValues) {
  const std::int64_t work = new_work("作品");
  const std::int64_t chapter = new_chapter(work, "第一章");
  ojson created = {{"projectId", work}, {"chapterId", chapter}};
  ojson expected = ojson::object();
  for_each_field<StoryboardShotInput>([&](const auto& field) {
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    if (!field.rpc_argument || kept_by_update(field.key)) return;
    const std::optional<ojson> value = sample<Member>(field.key, 1);
    ASSERT_TRUE(value) << field.key << " has no sample value";
    created[camel_case(field.key)] = *value;
    expected[std::string(field.key)] = *value;
  });
  const std::int64_t shot = tool("create_storyboard_shot", created)["id"].get<std::int64_t>();

  auto expect_stored = [&](std::string_view after) {
    const ojson listed = tool("list_storyboard_shots", {{"chapterId", chapter}});
    ASSERT_EQ(listed.size(), 1u);
    for (const auto& [key, value] : expected.items())
      EXPECT_EQ(listed[0].value(key, ojson()), value) << "after " << after << ": " << key;
  };
  expect_stored("create");

  int updated = 0;
  for_each_field<StoryboardShotInput>([&](const auto& field) {
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    if (!field.rpc_argument || kept_by_update(field.key)) return;
    const ojson value = *sample<Member>(field.key, 2);
    tool("update_storyboard_shot", {{"id", shot}, {"chapterId", chapter}, {camel_case(field.key), value}});
    expected[std::string(field.key)] = value;
    expect_stored(field.key);
    ++updated;
  });
  EXPECT_GT(updated, 0);
}

// The update refuses a mistyped argument of any field, and then writes
// nothing.
TEST_F(ShotUpdateTool, AMistypedFieldIsRefusedAndNothingChanges) {
  const std::int64_t work = new_work("作品");
  const std::int64_t chapter = new_chapter(work, "第一章");
  const std::int64_t shot =
      tool("create_storyboard_shot", {{"projectId", work}, {"chapterId", chapter}, {"scene", "街"}})["id"];
  struct Case {
    const char* key;
    ojson value;
  };
  const std::vector<Case> cases = {{"scene", 5}, {"shotNo", "three"}, {"characters", "甲"}, {"dialogue", {1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(
        failure("update_storyboard_shot", {{"id", shot}, {"chapterId", chapter}, {"action", "跑"}, {c.key, c.value}})
            .starts_with("error: "));
    EXPECT_EQ(text("SELECT scene || '|' || action FROM storyboard_shot"), "街|");
  }
}

}  // namespace
}  // namespace quarnelle::testing
