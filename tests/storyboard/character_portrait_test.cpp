// Characters' reference portraits brought in from files: names, any content
// taken as it is within the size cap, clearing and exporting.

#include <fstream>

#include <fmt/format.h>

#include "shared/atomic_file.h"
#include "shared/time_format.h"
#include "storyboard_fixture.h"
#include "support/picture_fixtures.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

// These cases run the commands that import, read, export and clear a character's reference
// portrait, then compare the reply, the character row's ref_image_path and the bytes on disk.
// Stored names carry a time stamp, so the fixture shares one manual clock with the app and
// predicts each name from it. The clock has to move between two imports for one character, or both
// would be given the same stamp. Source files are written beside the app's data folder, so a
// stored portrait is a copy and not the source itself.
SetupOptions with_clock(std::shared_ptr<ManualClock> clock) {
  SetupOptions options;
  options.clock = std::move(clock);
  return options;
}

class CharacterPortraits : public StoryboardTest {
 protected:
  // The clock has to exist before the base class sets up the app, so it is made here and handed on
  // to the other constructor.
  CharacterPortraits() : CharacterPortraits(std::make_shared<ManualClock>()) {}
  // Bases are initialised before members, so with_clock gets its copy of the pointer first and the
  // move into clock_ comes after it. Both then refer to the same clock.
  explicit CharacterPortraits(std::shared_ptr<ManualClock> clock)
      : StoryboardTest(with_clock(clock)), clock_(std::move(clock)) {}

  // Reads the clock at the time of the call, so an expected name must be built before the clock is
  // advanced again.
  std::string stamp() const { return format_local_time(clock_->wall_now(), LocalStampFormat::Compact); }
  std::int64_t character() const {
    return ok("create_character", {{"input", {{"project_id", work_}, {"name", "林晓"}}}}).get<std::int64_t>();
  }
  fs::path picked(std::string name, std::string_view bytes) const {
    fs::path path = app.data_dir().parent_path() / "picked" / name;
    write_fixture_file(path, bytes);
    return path;
  }
  // SQL NULL is turned into the text (null), which keeps a cleared portrait distinct from an empty
  // path.
  std::string stored(std::int64_t id) const {
    return text(fmt::format("SELECT COALESCE(ref_image_path, '(null)') FROM character WHERE id = {}", id));
  }

  std::shared_ptr<ManualClock> clock_;
  const std::string png_ = padded(encode_fixture(solid_picture(12, 12, {1, 2, 3}), PictureFormat::Png), 1500);
};

TEST_F(CharacterPortraits, ImportStoresANewFileEachTime) {
  std::int64_t c = character();
  // The name says JPG while the bytes are a PNG: the stored extension comes from the name, in
  // lower case, and the content is not converted.
  fs::path first_source = picked("portrait.JPG", png_);
  const std::string first = ok("import_character_ref_image", {{"characterId", c}, {"srcPath", first_source.string()}});
  EXPECT_EQ(first, fmt::format("character_refs/{}_{}.jpg", c, stamp()));
  EXPECT_EQ(stored(c), first);
  EXPECT_EQ(read_file_bytes(app.data_dir() / first).value(), png_);

  clock_->advance(std::chrono::seconds(1));
  // Only the last extension counts, so p.webp.png is stored as png.
  const std::string second =
      ok("import_character_ref_image", {{"characterId", c}, {"srcPath", picked("p.webp.png", png_).string()}});
  EXPECT_EQ(second, fmt::format("character_refs/{}_{}.png", c, stamp()));
  EXPECT_TRUE(fs::exists(app.data_dir() / first));  // the earlier portrait stays
  // The prefix data:image/png;base64, is exactly 22 characters long.
  EXPECT_EQ(ok("read_character_ref_image", {{"characterId", c}}).get<std::string>().substr(0, 22), "data:image/png;base64,");

  struct Case {
    std::int64_t character;
    std::string source;
    std::string code, message;
  };
  // A folder with a picture's name must be refused with the same message as a missing file.
  fs::create_directories(app.data_dir().parent_path() / "picked" / "folder.png");
  const fs::path oversized = picked("huge.png", "");
  // One byte over the cap, 52428801 in all. The message rounds this to 50 MB, so it shows the same
  // number twice.
  fs::resize_file(oversized, 50 * 1024 * 1024 + 1);
  const std::vector<Case> cases = {
      {c, (app.data_dir().parent_path() / "picked" / "missing.png").string(), "INVALID_INPUT", "参数无效: 参考图文件不存在"},
      {c, (app.data_dir().parent_path() / "picked" / "folder.png").string(), "INVALID_INPUT", "参数无效: 参考图文件不存在"},
      {c, oversized.string(), "INVALID_INPUT", "参数无效: 图片文件过大（50 MB，上限 50 MB）"},
      {9999, first_source.string(), "NOT_FOUND", "未找到: 角色 '9999' 不存在"},
  };
  for (const Case& k : cases) {
    expect_error(call("import_character_ref_image", {{"characterId", k.character}, {"srcPath", k.source}}), k.code,
                 k.message);
  }
  // None of the refused imports moved the character away from its second portrait.
  EXPECT_EQ(stored(c), second);
}

TEST_F(CharacterPortraits, AnyFileWithinTheCapIsTakenAsItIs) {
  std::int64_t c = character();
  struct Case {
    std::string name, bytes, ext;
  };
  // The last case is exactly 50 MiB, 52428800 bytes, and is accepted. A name without an extension
  // is stored as png.
  const std::vector<Case> cases = {
      {"scan", png_, "png"},                        // no extension
      {"wave.GIF", "GIF89a not decoded", "gif"},
      {"old.bmp", "BM" + std::string(60, '\0'), "bmp"},
      {"tiny.jpg", "abc", "jpg"},                   // far below any picture's size
      {"page.png", std::string(3000, '<'), "png"},  // not a picture at all
      {"exact.webp", std::string(50 * 1024 * 1024, 'w'), "webp"},
  };
  for (const Case& k : cases) {
    // Two of the cases end in png, and only a new stamp gives them different names.
    clock_->advance(std::chrono::seconds(1));
    const std::string path = ok("import_character_ref_image", {{"characterId", c}, {"srcPath", picked(k.name, k.bytes).string()}});
    EXPECT_EQ(path, fmt::format("character_refs/{}_{}.{}", c, stamp(), k.ext)) << k.name;
    // Compared as a whole: a failure must not print two 50 MiB texts.
    EXPECT_TRUE(read_file_bytes(app.data_dir() / path).value() == k.bytes) << k.name;
    EXPECT_EQ(stored(c), path);
  }
}

TEST_F(CharacterPortraits, ClearAndExport) {
  std::int64_t c = character();
  fs::path out = app.data_dir().parent_path() / "out" / "copy.png";
  fs::create_directories(out.parent_path());
  expect_error(call("export_character_ref_image", {{"characterId", c}, {"destPath", out.string()}}), "INVALID_INPUT",
               "参数无效: 该角色还没有参考图");
  const std::string path = ok("import_character_ref_image", {{"characterId", c}, {"srcPath", picked("a.png", png_).string()}});
  // Export has to replace a file that is already there, not refuse it or append to it.
  write_fixture_file(out, "old content");
  EXPECT_TRUE(ok("export_character_ref_image", {{"characterId", c}, {"destPath", out.string()}}).is_null());
  EXPECT_EQ(read_file_bytes(out).value(), png_);

  CommandReply no_folder = call("export_character_ref_image",
                                {{"characterId", c}, {"destPath", (out.parent_path() / "none" / "x.png").string()}});
  ASSERT_EQ(no_folder.kind, CommandReplyKind::error);
  EXPECT_EQ(no_folder.value["code"], "INTERNAL");
  EXPECT_TRUE(no_folder.value["message"].get<std::string>().starts_with("导出参考图失败: "));

  EXPECT_TRUE(ok("clear_character_ref_image", {{"characterId", c}}).is_null());
  EXPECT_EQ(stored(c), "(null)");
  // Clearing empties only the column; the stored file stays on disk.
  EXPECT_TRUE(fs::exists(app.data_dir() / path));
  expect_error(call("clear_character_ref_image", {{"characterId", 31337}}), "NOT_FOUND", "未找到: 角色 '31337' 不存在");
  // A soft-deleted character is answered just like an id that never existed.
  exec(fmt::format("UPDATE character SET deleted_at = 'x' WHERE id = {}", c));
  expect_error(call("clear_character_ref_image", {{"characterId", c}}), "NOT_FOUND",
               fmt::format("未找到: 角色 '{}' 不存在", c));
}

}  // namespace
}  // namespace quarnelle::testing
