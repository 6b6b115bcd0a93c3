// A package round trip over the field tables: every written column of every
// record a package holds is given a value of its own, the work is exported
// and imported, and each record of the copy is compared with its original
// field by field from the stored record's table. A member added to a record
// is filled and compared without a new line here, so a road that drops it
// (the export, the manifest reader or the restore) fails this test.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "package_fixture.h"
#include "services/chapters/chapter_input.h"
#include "services/compliance/compliance_ignores.h"
#include "services/products/point_input.h"
#include "services/products/product_input.h"
#include "services/project_package/package_export.h"
#include "services/projects/project_input.h"
#include "services/story_bible/story_bible_inputs.h"
#include "services/storyboard/storyboard_inputs.h"
#include "shared/optional_value.h"
#include "shared/record_fields.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using Names = std::vector<std::string_view>;

bool named(const Names& names, std::string_view key) {
  for (std::string_view name : names)
    if (name == key) return true;
  return false;
}

// An SQL literal of the member's type that no seeded row holds: texts and
// lists carry the column's name, so a value written to another column shows.
template <class Member>
std::optional<std::string> sample_literal(std::string_view table, std::string_view key) {
  using T = optional_value_t<Member>;
  const std::string mark = fmt::format("「{}.{}」", table, key);
  if constexpr (std::is_same_v<T, std::string>) {
    return fmt::format("'{}'", mark);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return std::string("4321");
  } else if constexpr (std::is_same_v<T, bool>) {
    return std::string("0");
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return fmt::format("'[\"{}\"]'", mark);
  } else {
    return std::nullopt;
  }
}

class PackageRoundTrip : public PackageTest {
 protected:
  // Gives every field of Input but those `kept` names a sample value in the
  // rows of `table` that `rows` selects.
  template <class Input>
  void fill(std::string_view table, std::string_view rows, const Names& kept) {
    for_each_field<Input>([&](const auto& field) {
      using Member = typename std::remove_cvref_t<decltype(field)>::Member;
      if (named(kept, field.key)) return;
      const std::optional<std::string> literal = sample_literal<Member>(table, field.key);
      if (!literal) {
        ADD_FAILURE() << table << "." << field.key << " has no sample value: give it one or keep it as seeded";
        return;
      }
      exec(fmt::format("UPDATE {} SET {} = {} WHERE {}", table, field.key, *literal, rows));
    });
  }

  ProjectPackage gathered(std::int64_t work) {
    auto package = gather_project_package(app.state(), work, true, "then");
    EXPECT_TRUE(package) << (package ? "" : package.error().text);
    return package ? std::move(*package) : ProjectPackage{};
  }
};

// Compares each record of `copies` with the original at its place, every
// field of the stored record's table but those `apart` names (ids, times,
// media paths and references the import maps or does not restore).
template <class Stored>
void expect_same_fields(std::string_view what, const std::vector<Stored>& originals, const std::vector<Stored>& copies,
                        const Names& apart) {
  ASSERT_EQ(copies.size(), originals.size()) << what;
  ASSERT_FALSE(originals.empty()) << what << ": the seeded work holds none";
  for (std::size_t i = 0; i < originals.size(); ++i) {
    const ojson original = originals[i];
    const ojson copy = copies[i];
    for_each_field<Stored>([&](const auto& field) {
      if (named(apart, field.key)) return;
      const auto key = std::string(field.key);
      EXPECT_EQ(copy.value(key, ojson()), original.value(key, ojson())) << what << " " << i << ": " << key;
    });
  }
}

const Names kOwnRow = {"id", "project_id", "created_at", "updated_at"};

TEST_F(PackageRoundTrip, EveryFieldOfEveryPackedRecordArrivesAsExported) {
  const std::int64_t work = seed_full_work();
  const std::string own = fmt::format("project_id = {}", work);
  const std::string bound = fmt::format("(SELECT product_id FROM project WHERE id = {})", work);
  // The fields kept as seeded: references, positions and values the import
  // checks against a closed list (their seeded values are not defaults).
  fill<ProjectInput>("project", fmt::format("id = {}", work), {"cover_path"});
  fill<ChapterInput>("chapter", own, {"project_id", "order_index"});
  fill<CharacterInput>("character", own, {"project_id"});
  fill<WorldbuildingInput>("worldbuilding", own, {"project_id"});
  fill<TimelineInput>("timeline", own, {"project_id", "related_chapter_id", "order_index"});
  fill<StoryboardShotInput>("storyboard_shot", own, {"project_id", "chapter_id", "order_index", "source", "point_id"});
  fill<ProductInput>("product", "id IN " + bound, {"risk_level", "specs"});
  fill<ProductPointInput>("product_point", "product_id IN " + bound, {"kind", "order_index"});
  fill<compliance::ComplianceIgnoreInput>(
      "compliance_ignore", own, {"project_id", "target_kind", "target_id", "field", "term", "rule_id", "reason_code"});

  const fs::path archive = files.path() / "round-trip.zip";
  ok("export_project_package", {{"projectId", work}, {"dest", archive.string()}, {"includeMedia", true}});
  const ojson imported = ok("import_project_package", {{"src", archive.string()}});
  ASSERT_TRUE(imported.value("warnings", ojson::array()).empty()) << imported.dump();

  const ProjectPackage original = gathered(work);
  const ProjectPackage copy = gathered(imported["project_id"].get<std::int64_t>());
  expect_same_fields("project", std::vector{original.project}, std::vector{copy.project},
                     {"id", "created_at", "updated_at", "cover_path", "bgm_path", "product_id"});
  expect_same_fields("chapter", original.chapters, copy.chapters, kOwnRow);
  const Names character_apart = {"id", "project_id", "created_at", "updated_at", "ref_image_path", "seed", "lora_tag"};
  expect_same_fields("character", original.characters, copy.characters, character_apart);
  expect_same_fields("worldbuilding", original.worldbuilding, copy.worldbuilding, kOwnRow);
  const Names timeline_apart = {"id", "project_id", "created_at", "updated_at", "related_chapter_id"};
  expect_same_fields("timeline", original.timeline, copy.timeline, timeline_apart);
  const Names shot_apart = {"id", "project_id", "created_at", "updated_at", "chapter_id", "image_path", "point_id"};
  expect_same_fields("shot", original.storyboard_shots, copy.storyboard_shots, shot_apart);
  expect_same_fields("product", original.products, copy.products, {"id", "created_at", "updated_at"});
  expect_same_fields("point", original.product_points, copy.product_points,
                     {"id", "product_id", "created_at", "updated_at"});
  const Names ignore_apart = {"id", "project_id", "created_at", "target_id"};
  expect_same_fields("ignore", original.compliance_ignores, copy.compliance_ignores, ignore_apart);
}

}  // namespace
}  // namespace quarnelle::testing
