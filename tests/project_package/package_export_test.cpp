// Export of a work as a project package: archive layout, manifest keys and
// which media travel.

#include <algorithm>
#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "package_fixture.h"
#include "support/log_capture.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

// Adds the export command to the package fixture. Tests fill a work, export it into the temporary
// folder and read the archive or its manifest back. The reply is returned unjudged, so the same
// helper serves successes and refusals.
class PackageExport : public PackageTest {
 protected:
  CommandReply export_work(std::int64_t work, const fs::path& dest, bool media = true) const {
    return call("export_project_package", {{"projectId", work}, {"dest", dest.string()}, {"includeMedia", media}});
  }
};

// Keeps the archive's own order, which the tests compare along with the names.
std::vector<std::string> names_of(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

TEST_F(PackageExport, WritesManifestFirstThenEachMediaFileOnceInRecordOrder) {
  const std::int64_t work = seed_full_work();
  const fs::path dest = files.path() / "work.zip";
  // Has to exist before the export starts in order to catch its warnings.
  LogCapture log("quarnelle_lib::services::io_package");
  ASSERT_TRUE(export_work(work, dest).is_ok());
  const auto warnings = log.messages();
  ASSERT_EQ(warnings.size(), 1u);
  // A path outside the media folders is skipped with a single warning and does not fail the
  // export.
  EXPECT_NE(warnings[0].find("工程包：媒体路径 notes/x.png 不在媒体产物目录内，已跳过（"), std::string::npos);

  const auto entries = read_archive(dest);
  // Cover, reference picture, the shot picture (also a candidate, written
  // once), the other candidate, the video, the film, the variant's own music
  // and the work's music; notes/x.png lies outside the media folders.
  EXPECT_EQ(names_of(entries),
            (std::vector<std::string>{"manifest.json", "media/project_covers/cover.png", "media/character_refs/lin.png",
                                      "media/storyboard_images/1/a.png", "media/storyboard_images/1/b.png",
                                      "media/storyboard_videos/1/v.mp4", "media/storyboard_films/f.mp4",
                                      "media/project_bgm/own.mp3", "media/project_bgm/theme.mp3"}));
  ASSERT_FALSE(entries.empty());
  // The manifest is deflated, while media files are stored as they are.
  EXPECT_EQ(entries[0].method, ZIP_CM_DEFLATE);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].method, ZIP_CM_STORE) << entries[i].name;
    // Cutting the 6 characters of "media/" leaves the path relative to the data folder, so each
    // entry can be measured against its source file.
    EXPECT_EQ(entries[i].bytes.size(), fs::file_size(app.data_dir() / entries[i].name.substr(6)));
  }
  // In octal, a regular file that its owner may write and everyone may read.
  for (const auto& entry : entries) EXPECT_EQ(entry.unix_mode, 0100644u) << entry.name;
  // Index 3 is a.png, after the manifest, the cover and the reference picture.
  EXPECT_EQ(entries[3].bytes, "shot-a");
  // The manifest ends at its closing brace, without a newline, and is indented by two spaces.
  EXPECT_EQ(entries[0].bytes.back(), '}');
  EXPECT_NE(entries[0].bytes.find("\n  \"format\": \"quarnelle-project\",\n"), std::string::npos);
}

TEST_F(PackageExport, ManifestCarriesTheRecordsWithTheirKeysInPlace) {
  const std::int64_t work = seed_full_work();
  const fs::path dest = files.path() / "work.zip";
  ASSERT_TRUE(export_work(work, dest).is_ok());
  const auto manifest = manifest_of(dest);

  // Collects the keys in the order they are written, because that order is compared and not just
  // which keys exist.
  std::vector<std::string> top;
  for (const auto& [key, value] : manifest.items()) top.push_back(key);
  EXPECT_EQ(top, (std::vector<std::string>{"format", "version", "exported_at", "include_media", "project", "chapters",
                                           "characters", "worldbuilding", "timeline", "storyboard_shots", "media_tasks",
                                           "film_tasks", "shot_images", "products", "product_points",
                                           "compliance_ignores", "film_variants"}));
  EXPECT_EQ(manifest["version"], 1);
  EXPECT_EQ(manifest["include_media"], true);
  EXPECT_EQ(manifest["project"]["title"], "雾港");
  EXPECT_EQ(manifest["project"]["bgm_volume"], 0.35);
  EXPECT_EQ(manifest["project"]["chapter_count"], 2);
  // The key is there because a product is bound; the empty work below has none and leaves it out.
  EXPECT_TRUE(manifest["project"].contains("product_id"));
  EXPECT_EQ(manifest["characters"][0]["traits"], nlohmann::ordered_json::parse(R"(["沉默","敏锐"])"));

  // An "ai" shot ends with source; a "user" shot carries it before image_path.
  const auto& ai_shot = manifest["storyboard_shots"][0];
  EXPECT_EQ(ai_shot.items().begin().key(), "id");
  EXPECT_EQ(std::prev(ai_shot.end()).key(), "source");
  EXPECT_EQ(ai_shot["source"], "ai");
  EXPECT_FALSE(ai_shot.contains("visual_kind"));
  const auto& user_shot = manifest["storyboard_shots"][1];
  // An object offers no lookup by position, so the keys are copied into a list in which the
  // neighbours of source can be checked.
  std::vector<std::string> keys;
  for (const auto& [key, value] : user_shot.items()) keys.push_back(key);
  const auto source_at = std::find(keys.begin(), keys.end(), "source");
  ASSERT_NE(source_at, keys.end());
  EXPECT_EQ(*std::prev(source_at), "video_prompt");
  EXPECT_EQ(*std::next(source_at), "image_path");
  // Without a picture the key is still written, with null as its value, unlike the notice of the
  // film task below, which is left out.
  EXPECT_TRUE(user_shot["image_path"].is_null());

  // Only the media task with a result file; only the film task of a live
  // variant, and none without a film.
  ASSERT_EQ(manifest["media_tasks"].size(), 1u);
  EXPECT_EQ(manifest["media_tasks"][0]["result_path"], "storyboard_videos/1/v.mp4");
  ASSERT_EQ(manifest["film_tasks"].size(), 1u);
  EXPECT_EQ(manifest["film_tasks"][0]["input_fingerprint"], "fp-1");
  EXPECT_FALSE(manifest["film_tasks"][0].contains("notice"));
  // Three candidate records, although the archive holds only two shot pictures: records and packed
  // files do not match one to one.
  EXPECT_EQ(manifest["shot_images"].size(), 3u);
  EXPECT_EQ(manifest["products"][0]["specs"][0]["key"], "容量");
  EXPECT_EQ(manifest["film_variants"][0]["params"]["bgm"]["mode"], "file");
  EXPECT_EQ(manifest["film_variants"][1]["seed"], -1);
}

// The work is the same full one, so the missing entries are due to the includeMedia argument
// alone.
TEST_F(PackageExport, WithoutMediaHoldsOnlyTheManifest) {
  const std::int64_t work = seed_full_work();
  const fs::path dest = files.path() / "bare.zip";
  ASSERT_TRUE(export_work(work, dest, false).is_ok());
  EXPECT_EQ(names_of(read_archive(dest)), std::vector<std::string>{"manifest.json"});
}

TEST_F(PackageExport, AnEmptyWorkLeavesTheOptionalListsOut) {
  const std::int64_t work = new_work("空");
  const fs::path dest = files.path() / "empty.zip";
  ASSERT_TRUE(export_work(work, dest).is_ok());
  const auto manifest = manifest_of(dest);
  // These lists disappear when they are empty, whereas storyboard_shots stays as an empty array. A
  // reader has to accept both forms.
  for (const char* key : {"shot_images", "products", "product_points", "compliance_ignores", "film_variants"})
    EXPECT_FALSE(manifest.contains(key)) << key;
  EXPECT_EQ(manifest["storyboard_shots"], nlohmann::ordered_json::array());
  EXPECT_FALSE(manifest["project"].contains("product_id"));
}

TEST_F(PackageExport, AMissingWorkLeavesAnExistingDestinationAlone) {
  const fs::path dest = files.path() / "old.zip";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // export runs.
  std::ofstream(dest) << "earlier";
  expect_error(export_work(4242, dest), "NOT_FOUND", "未找到: 作品 '4242' 不存在");
  // Reading the old text back shows that the refused export neither emptied nor replaced the file.
  std::ifstream in(dest);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
}

// An export killed halfway where files cannot be made without a name leaves
// its hidden temporary file beside the destination; the next export into
// that folder removes it, whatever name either export had, and writes its
// own package whole. A file that only looks alike stays.
TEST_F(PackageExport, TheNextExportIntoTheFolderRemovesWhatKilledOnesLeft) {
  const std::int64_t work = seed_full_work();
  const fs::path dest = files.path() / "work.zip";
  // The pattern is a dot, the destination's name, 16 hex digits and ".tmp".
  const fs::path leftover = files.path() / ".work.zip.0123456789abcdef.tmp";
  std::ofstream(leftover) << "PK half a package";
  // Backdated by a minute, so the test covers leftovers older than the running export. It says
  // nothing about a temporary file written just now.
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  // Carries another destination's name and must go as well: the cleanup covers the folder, not
  // just the file being exported.
  const fs::path other = files.path() / ".other.zip.0123456789abcdef.tmp";
  std::ofstream(other) << "another destination's";
  fs::last_write_time(other, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  // Lacks the hex part, so it does not fit the pattern and must survive.
  const fs::path alike = files.path() / ".other.zip.tmp";
  std::ofstream(alike) << "not ours";

  ASSERT_TRUE(export_work(work, dest).is_ok());
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_FALSE(fs::exists(other));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(files.path())) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".other.zip.tmp", "work.zip"}));
  EXPECT_EQ(names_of(read_archive(dest)).front(), "manifest.json");
}

TEST_F(PackageExport, ADeletedBoundProductKeepsTheBindingButTravelsNot) {
  const std::int64_t work = seed_full_work();
  // Without a WHERE clause this marks the products in the table as deleted but leaves the work's
  // reference to its product in place.
  exec("UPDATE product SET deleted_at = datetime('now')");
  const fs::path dest = files.path() / "work.zip";
  ASSERT_TRUE(export_work(work, dest).is_ok());
  const auto manifest = manifest_of(dest);
  // The reference is written even though the record behind it is not, so whoever reads the
  // manifest may meet a product_id without a matching product.
  EXPECT_TRUE(manifest["project"].contains("product_id"));
  EXPECT_FALSE(manifest.contains("products"));
  EXPECT_FALSE(manifest.contains("product_points"));
}

TEST_F(PackageExport, BackslashPathsBecomeSlashEntryNames) {
  const std::int64_t work = new_work("斜杠");
  put_media("project_covers/c.png", "c");
  // The doubled backslash is one character in the stored path, and SQLite gives it no special
  // meaning inside a text.
  exec(fmt::format("UPDATE project SET cover_path = 'project_covers\\c.png' WHERE id = {}", work));
  const fs::path dest = files.path() / "slash.zip";
  ASSERT_TRUE(export_work(work, dest).is_ok());
  // The file was saved under a slash path, so the export has to convert the separator both to find
  // it and to name its entry.
  EXPECT_EQ(names_of(read_archive(dest)), (std::vector<std::string>{"manifest.json", "media/project_covers/c.png"}));
}

}  // namespace
}  // namespace quarnelle::testing
