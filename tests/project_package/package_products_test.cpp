// Products of an imported package: the values that are mended with a warning,
// the capped warning list, selling points that are dropped, and the bindings
// of shots to points of another product.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "package_fixture.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// Each case builds a manifest in memory, imports it as an archive holding only manifest.json, and
// checks both the JSON answer and the rows left in the database.
class PackageProducts : public PackageTest {
 protected:
  // The serial number gives every archive of a test its own name (p1.zip, p2.zip), so a second
  // import would not write over the first package.
  ojson import_manifest(const ojson& manifest) {
    const fs::path package = files.path() / fmt::format("p{}.zip", ++serial_);
    write_archive(package, {{"manifest.json", manifest.dump()}});
    return ok("import_project_package", {{"src", package.string()}});
  }
  // The project's id 3 is the value chapters and shots must repeat as project_id. No product_id is
  // set here, so a case that needs the work bound to a product adds it itself.
  static ojson manifest_with(ojson products, ojson points = ojson::array()) {
    ojson manifest = ojson::parse(R"({"format":"quarnelle-project","version":1,"project":{"id":3,"title":"  ",
      "genre":" 悬疑 ","summary":"","word_goal":0,"status":"","art_style":"","style_prompt":"","style_sample":"",
      "bgm_volume":0.2,"content_type":"","word_count":0,"chapter_count":0,"created_at":"","updated_at":""}})");
    manifest["products"] = std::move(products);
    manifest["product_points"] = std::move(points);
    return manifest;
  }
  int serial_ = 0;
};

TEST_F(PackageProducts, UnknownLevelsAndKindsAreMendedWithAWarning) {
  // Only "high" is an unknown level. " Strict " matches once trimmed and lowercased, an empty
  // level becomes normal, and a blank name gets a default one; none of these three warns.
  const ojson products = ojson::parse(R"([
    {"id":1,"name":"护手霜","risk_level":"high"},
    {"id":2,"name":"面霜","risk_level":" Strict "},
    {"id":7,"name":"  ","risk_level":""}])");
  // Points 3 and 4 must vanish silently: the first holds only spaces and a zero-width space, which
  // counts as blank, and the second names a product the package does not hold.
  const ojson points = ojson::parse(R"([
    {"id":1,"product_id":1,"text":"不油腻","kind":"Offer"},
    {"id":2,"product_id":1,"text":"好用","kind":"tip"},
    {"id":3,"product_id":1,"text":" \u200b "},
    {"id":4,"product_id":99,"text":"孤儿卖点"}])");
  const ojson result = import_manifest(manifest_with(products, points));
  // Comparing the whole array also proves that the silent repairs and drops add no line, and that
  // product warnings come before point warnings.
  EXPECT_EQ(result["warnings"], ojson::parse(R"(["商品「护手霜」的风险等级「high」无法识别，已按 normal 处理",
    "商品「护手霜」的卖点类型「tip」无法识别，已按 feature 处理"])"));
  EXPECT_EQ(text("SELECT group_concat(name || ':' || risk_level, ',') FROM (SELECT * FROM product ORDER BY id)"),
            "护手霜:normal,面霜:strict,导入商品:normal");
  EXPECT_EQ(text("SELECT group_concat(text || ':' || kind, ',') FROM (SELECT * FROM product_point ORDER BY id)"),
            "不油腻:offer,好用:feature");
  // A blank title names the work "导入作品"; the answer keeps the package's.
  const std::int64_t work = result["project_id"].get<std::int64_t>();
  EXPECT_EQ(result["title"], "  ");
  EXPECT_EQ(text(fmt::format("SELECT title || '|' || genre FROM project WHERE id = {}", work)), "导入作品|悬疑");
}

TEST_F(PackageProducts, WarningsBeyondThirtyAreCountedInOneLine) {
  ojson products = ojson::array();
  // Each product has an unknown level and so earns one warning: 35 in all, of which 30 are listed
  // and 5 go into the closing line, giving 31 entries.
  for (int i = 0; i < 35; ++i) products.push_back({{"id", i + 1}, {"name", fmt::format("商品{}", i)}, {"risk_level", "x"}});
  const ojson warnings = import_manifest(manifest_with(products))["warnings"];
  ASSERT_EQ(warnings.size(), 31u);
  EXPECT_EQ(warnings.back(), "另有 5 条类似提示未逐条列出");
}

TEST_F(PackageProducts, PointsBeyondAHundredCountOnlyWhenNotBlank) {
  ojson points = ojson::array();
  for (int i = 0; i < 100; ++i) points.push_back({{"id", i + 1}, {"product_id", 1}, {"text", fmt::format("点{}", i)}});
  // The hundred points above fill the limit exactly, so this blank one must be dropped before the
  // limit is applied.
  points.push_back({{"id", 500}, {"product_id", 1}, {"text", "   "}});
  const ojson result = import_manifest(manifest_with(ojson::parse(R"([{"id":1,"name":"n"}])"), points));
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_point"), 100);
  // With nothing to report the answer has no warnings key at all, rather than an empty list.
  EXPECT_FALSE(result.contains("warnings"));
}

TEST_F(PackageProducts, AShotLosesAPointOfAProductTheWorkIsNotBoundTo) {
  ojson manifest = manifest_with(ojson::parse(R"([{"id":1,"name":"甲"},{"id":2,"name":"乙"}])"),
                                 ojson::parse(R"([{"id":11,"product_id":1,"text":"甲点"},
                                                  {"id":22,"product_id":2,"text":"乙点"}])"));
  manifest["project"]["product_id"] = 1;
  manifest["chapters"] = ojson::parse(R"([{"id":1,"project_id":3,"volume":"","title":"一","content":"",
    "word_count":0,"order_index":0,"outline":"","summary":"","created_at":"","updated_at":""}])");
  const ojson shot = ojson::parse(R"({"id":0,"project_id":3,"chapter_id":1,"shot_no":1,"order_index":0,"scene":"",
    "shot_type":"","characters":[],"action":"","dialogue":"","narration":"","emotion":"","camera":"",
    "image_prompt":"","negative_prompt":"","notes":"","status":"idle","created_at":"","updated_at":"","source":"AI"})");
  manifest["storyboard_shots"] = ojson::array();
  // Point 11 belongs to the bound product and stays. Point 22 is in the package but belongs to
  // product 2, so it is cleared with a warning. Point 33 does not exist and is cleared without
  // one.
  for (auto [id, point] : {std::pair{5, 11}, std::pair{6, 22}, std::pair{7, 33}}) {
    ojson one = shot;
    one["id"] = id;
    one["order_index"] = id;
    one["point_id"] = point;
    manifest["storyboard_shots"].push_back(one);
  }
  const ojson result = import_manifest(manifest);
  EXPECT_EQ(result["warnings"], ojson::parse(R"(["分镜（原 id 6）的卖点绑定指向本作品未绑定的商品，已清除该绑定"])"));
  // The left join keeps shots whose binding was cleared, shown as "-". The package's source "AI"
  // is stored as legacy.
  EXPECT_EQ(text("SELECT group_concat(IFNULL(p.text, '-') || ':' || s.source, ',') FROM (SELECT * FROM "
                 "storyboard_shot ORDER BY order_index) s LEFT JOIN product_point p ON s.point_id = p.id"),
            "甲点:legacy,-:legacy,-:legacy");
}

}  // namespace
}  // namespace quarnelle::testing
