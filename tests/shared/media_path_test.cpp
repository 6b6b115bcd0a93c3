/*
 * Checks the rules for media paths that are stored relative to the application's data folder. Text
 * rules come first: the path is cleaned and split, and its folder and file name tell whether it is
 * a media path, who owns it and whether it names an image. join_media_path_checked and
 * resolve_media_path then look at the disk, where links may lead elsewhere. The last test decides
 * whether a path counts as material, asking a callback for the candidates that a shot holds.
 */
#include <gtest/gtest.h>

#include "shared/media_path.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using quarnelle::testing::TempDir;
using namespace std::string_literals;

TEST(MediaPathRules, RelativePathsAreCheckedComponentByComponent) {
  struct Case {
    std::string path;
    // Judged by the first folder alone and independent of the next field:
    // "storyboard_images/../app.db" is true here and yet fails to normalize.
    bool artifact;
    const char* normalize_error;  // nullptr: accepted
  };
  // Folder names are matched by case, and one "dev-" prefix is allowed: "dev-project_covers"
  // counts, "dev-dev-materials" does not. Normalizing does not ask which folder it is, so
  // "other/a.png" passes that step.
  const Case cases[] = {
      {"  storyboard_images/a.png ", true, nullptr},
      {"./storyboard_images/a.png", true, nullptr},
      {R"(storyboard_images\12\a.png)", true, nullptr},
      {"dev-project_covers/c.jpg", true, nullptr},
      {"imported_media//x/./y.mp3", true, nullptr},
      {"Storyboard_images/a.png", false, nullptr},
      {"dev-dev-materials/a.png", false, nullptr},
      {"other/a.png", false, nullptr},
      {"storyboard_images/../app.db", true, "媒体路径非法（不允许 .. 上跳）"},
      {"../storyboard_images/a.png", false, "媒体路径非法（不允许 .. 上跳）"},
      {"/storyboard_images/a.png", true, "媒体路径非法（不允许绝对路径）"},
      {R"(\storyboard_images\a.png)", true, "媒体路径非法（不允许绝对路径）"},
      {"storyboard_images/c:x.png", true, "媒体路径非法（不允许盘符或冒号）"},
      {"./.", false, "媒体路径为空"},
      {"  ", false, "媒体路径为空"},
      {"storyboard_images/a\0b"s, true, "媒体路径非法（含空字符）"},
  };
  for (const Case& c : cases) {
    const std::string& path = c.path;
    EXPECT_EQ(is_media_artifact_path(path), c.artifact) << c.path;
    auto normalized = normalize_media_rel_path(path);
    if (c.normalize_error == nullptr) {
      EXPECT_TRUE(normalized) << c.path;
    } else {
      ASSERT_FALSE(normalized) << c.path;
      EXPECT_EQ(normalized.error().kind, AppErrorKind::InvalidInput);
      EXPECT_EQ(normalized.error().text, c.normalize_error) << c.path;
    }
    // A path is allowed when both answers agree, so neither check can stand in for the other.
    EXPECT_EQ(is_allowed_media_path(path), c.artifact && c.normalize_error == nullptr) << c.path;
  }
  // Outer blanks go, the backslash becomes a separator, and "." and the empty piece between the
  // two slashes are dropped.
  EXPECT_EQ(*normalize_media_rel_path(R"( ./storyboard_images\12//a.png )"),
            (std::vector<std::string>{"storyboard_images", "12", "a.png"}));
}

TEST(MediaPathRules, AFilesOwnerIsReadFromTheNamesTheProgramGivesIt) {
  using Kind = MediaPathOwner::Kind;
  struct Case {
    std::string path;
    std::optional<MediaPathOwner> owner;
  };
  // Where the id is found depends on the folder. Below storyboard_images it is the second
  // component, so 12/3/shot_1.png belongs to work 12; in project_covers it is the part of the file
  // name before the first underscore, so 3_20240101.png belongs to work 3 and 3.png to nobody. The
  // number must be in its plain form: 012 and +1 give no owner, and one too large for the type
  // gives none instead of wrapping. Zero is accepted.
  const Case cases[] = {
      {"storyboard_images/12/3/shot_1.png", MediaPathOwner{Kind::Work, 12}},
      {R"( dev-storyboard_audios\4\5\a.mp3 )", MediaPathOwner{Kind::Work, 4}},
      {"storyboard_videos/0/1/a.mp4", MediaPathOwner{Kind::Work, 0}},
      {"storyboard_films/7/cover/c.png", MediaPathOwner{Kind::Work, 7}},
      {"imported_media/9//a.png", MediaPathOwner{Kind::Work, 9}},
      {"project_covers/3_20240101.png", MediaPathOwner{Kind::Work, 3}},
      {"project_bgm/3_x_y.mp3", MediaPathOwner{Kind::Work, 3}},
      {"character_refs/5_stamp.png", MediaPathOwner{Kind::Character, 5}},
      {"storyboard_images/012/3/a.png", std::nullopt},
      {"storyboard_images/+1/3/a.png", std::nullopt},
      {"storyboard_images/1a/3/a.png", std::nullopt},
      {"storyboard_images/99999999999999999999/3/a.png", std::nullopt},
      {"storyboard_images/12", std::nullopt},
      {"storyboard_images/12/../13/a.png", std::nullopt},
      {"project_covers/3.png", std::nullopt},
      {"project_covers/_3.png", std::nullopt},
      {"project_covers/3/3_a.png", std::nullopt},
      {"character_refs/x_5.png", std::nullopt},
      {"materials/mat_1.png", std::nullopt},
      {"other/1/a.png", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto owner = media_path_owner(c.path);
    ASSERT_EQ(owner.has_value(), c.owner.has_value()) << c.path;
    // The assertion above has shown that both sides agree, so an empty owner means there is
    // nothing more to compare.
    if (!owner) continue;
    EXPECT_EQ(owner->kind, c.owner->kind) << c.path;
    EXPECT_EQ(owner->id, c.owner->id) << c.path;
  }
}

TEST(MediaPathRules, ImageNamesAndSignatures) {
  for (const char* yes : {"a/B.PNG", "x.jpeg", R"(a\b.WebP)", "c.gif ", "d.bmp", "e.jpg"}) {
    EXPECT_TRUE(has_image_extension(yes)) << yes;
  }
  // A name that is just ".png" has no extension, a trailing slash leaves no file name, and of
  // several extensions the last one counts.
  for (const char* no : {"a/.png", "a/png", "a/b.png/", "a.mp4", "", "a.png.txt"}) {
    EXPECT_FALSE(has_image_extension(no)) << no;
  }

  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool image;
  };
  // Content is judged by its first bytes, not by name. WebP needs "RIFF" at the start and "WEBP"
  // from byte 8, so the 11-byte row falls one short. GIF bytes are refused although the .gif
  // extension is accepted above. The s suffix on literals with zero bytes keeps what follows them;
  // a plain literal would be cut at the first.
  const Case cases[] = {
      {"png", "\x89PNG\r\n\x1a\nrest"s, true},
      {"jpeg", "\xFF\xD8\xFF\xE0", true},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, true},
      {"bmp5", "BMxyz", true},
      {"short-webp", "RIFF\x10\0\0\0WEB"s, false},
      {"gif", "GIF89a", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    testing::write_fixture_file(dir / c.name, c.bytes);
    EXPECT_EQ(sniff_image_file(dir / c.name), c.image) << c.name;
  }
  // A file that cannot be read answers false, the same as one that is no image.
  EXPECT_FALSE(sniff_image_file(dir / "missing"));
}

class MediaPathResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data folder sits one level below the temporary one, so secret.png lies outside the data
    // folder and is still removed with the rest.
    data_ = outer_.path() / "data";
    fs::create_directories(data_ / "storyboard_images");
    fs::create_directories(data_ / "project_covers");
    testing::write_fixture_file(data_ / "app.db", "db");
    testing::write_fixture_file(data_ / "project_covers" / "c.png", "BM");
    testing::write_fixture_file(outer_.path() / "secret.png", "BM");
    // The links cover the different ends a path can have: a file outside the data folder, the
    // database inside it, another media folder, nothing at all, and a whole folder outside.
    fs::create_symlink(outer_.path() / "secret.png", data_ / "storyboard_images" / "out.png");
    fs::create_symlink(data_ / "app.db", data_ / "storyboard_images" / "db.png");
    fs::create_symlink(data_ / "project_covers" / "c.png", data_ / "storyboard_images" / "cover.png");
    fs::create_symlink(data_ / "nowhere.png", data_ / "storyboard_images" / "dangling.png");
    fs::create_symlink(outer_.path(), data_ / "storyboard_images" / "outdir");
  }
  TempDir outer_;
  fs::path data_;
};

TEST_F(MediaPathResolution, LinksMayNotLeaveTheMediaFolders) {
  struct Case {
    const char* path;
    // For both error fields nullptr means accepted. "IO" is a marker, not a text: just the kind is
    // compared, as the wording comes from the system.
    const char* join_error;
    const char* resolve_error;
  };
  const char* outside = "媒体路径非法（指向应用数据目录之外）";
  const char* not_media =
      "媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）";
  // Joining guards the data folder, resolving also demands a media folder at the end of the links.
  // So db.png can be joined, its target app.db being inside the data folder, but not resolved. A
  // missing file passes both, while a link whose target is missing joins and then fails to resolve
  // with an Io error.
  const Case cases[] = {
      {"storyboard_images/new.png", nullptr, nullptr},       // still to be written
      {"storyboard_images/sub/new.png", nullptr, nullptr},
      {"project_covers/c.png", nullptr, nullptr},
      {"storyboard_images/cover.png", nullptr, nullptr},     // into another media folder
      {"storyboard_images/out.png", outside, outside},
      {"storyboard_images/outdir/secret.png", outside, outside},
      {"storyboard_images/db.png", nullptr, not_media},      // app.db through a link
      {"app.db", nullptr, not_media},
      {"storyboard_images/dangling.png", nullptr, "IO"},
  };
  for (const Case& c : cases) {
    auto joined = join_media_path_checked(data_, c.path);
    if (c.join_error == nullptr) {
      ASSERT_TRUE(joined) << c.path << ": " << joined.error().text;
      // The path comes back as it was joined, with the links in it left unresolved.
      EXPECT_EQ(*joined, data_ / fs::path(c.path)) << c.path;
    } else {
      ASSERT_FALSE(joined) << c.path;
      EXPECT_EQ(joined.error().text, c.join_error) << c.path;
    }
    auto resolved = resolve_media_path(data_, c.path);
    if (c.resolve_error == nullptr) {
      ASSERT_TRUE(resolved) << c.path << ": " << resolved.error().text;
      EXPECT_EQ(*resolved, data_ / fs::path(c.path)) << c.path;  // the joined, not the canonical path
    } else if (std::string_view(c.resolve_error) == "IO") {
      ASSERT_FALSE(resolved) << c.path;
      EXPECT_EQ(resolved.error().kind, AppErrorKind::Io) << c.path;
    } else {
      ASSERT_FALSE(resolved) << c.path;
      EXPECT_EQ(resolved.error().kind, AppErrorKind::InvalidInput) << c.path;
      EXPECT_EQ(resolved.error().text, c.resolve_error) << c.path;
    }
  }
}

TEST(MaterialMediaPath, ImportedCopiesCountOnlyWhenTheShotHoldsThem) {
  const std::string imported = "imported_media/20240102030405_mat_3.png";
  // Wraps a fixed list as the lookup. The list is captured by value, so the callback stays valid
  // after the argument is gone.
  auto candidates = [](std::vector<MediaCandidate> list) {
    return [list] { return Result<std::vector<MediaCandidate>>(list); };
  };
  auto none = candidates({});
  // The stored path has blanks around it and must still match, so it is trimmed before the
  // comparison.
  auto holds_import = candidates({{" " + imported + " ", "import"}});
  auto holds_ai = candidates({{imported, "ai"}});
  auto broken = [] { return Result<std::vector<MediaCandidate>>(std::unexpected(AppError::database("x"))); };

  // The folder decides here: the answer is true even with a lookup that fails.
  EXPECT_TRUE(is_material_media_path("materials/a.mp4", broken));
  EXPECT_TRUE(is_material_media_path("dev-materials/a.mp4", none));
  EXPECT_TRUE(is_material_media_path(imported, holds_import));
  EXPECT_TRUE(is_material_media_path("imported_media/12345_67890_mat_1.JPG", candidates({{
                                         "imported_media/12345_67890_mat_1.JPG", "import"}})));
  EXPECT_FALSE(is_material_media_path(imported, none));
  EXPECT_FALSE(is_material_media_path(imported, holds_ai));
  // A failed lookup counts as not held, and its error does not reach the caller.
  EXPECT_FALSE(is_material_media_path(imported, broken));
  // The shot holds this path as an import, yet the name is refused: 2024 alone before _mat_ does
  // not fit, while 20240102030405 and 12345_67890 do.
  EXPECT_FALSE(is_material_media_path("imported_media/2024_mat_3.png",
                                      candidates({{"imported_media/2024_mat_3.png", "import"}})));
  EXPECT_FALSE(is_material_media_path("storyboard_images/20240102030405_mat_3.png",
                                      candidates({{"storyboard_images/20240102030405_mat_3.png", "import"}})));
  // Imported copies must carry an image extension, in either case; .mp4 is fine under materials
  // but not here.
  EXPECT_FALSE(is_material_media_path("imported_media/20240102030405_mat_3.mp4",
                                      candidates({{"imported_media/20240102030405_mat_3.mp4", "import"}})));
  // A leading "./" is ignored, but the folder's case has to match.
  EXPECT_TRUE(is_materials_folder_path("./materials/x"));
  EXPECT_FALSE(is_materials_folder_path("Materials/x"));
}

}  // namespace
}  // namespace quarnelle
