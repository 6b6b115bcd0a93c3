// A work's cover and background music: importing real files into the media
// folders, reading the cover back as a data URL, clearing both.

#include <fstream>
#include <regex>

#include <fmt/format.h>

#include "runtime/clock.h"
#include "shared/base64.h"
#include "shared/time_format.h"
#include "support/temp_dir.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

// Runs the cover and music commands against an app with its own data folder and checks three
// things against each other: the relative path a command returns, the file under that folder, and
// the path stored on the work. Files to import are written to a separate temporary folder. Where
// an import could not produce a wanted path, the tests write cover_path by SQL instead. The
// fixture tests match the time stamp in a copied name by shape, while the last test builds its own
// app around a manual clock and compares the exact name.
class ProjectMedia : public WorkTest {
 protected:
  // The stream is a temporary, so the file is flushed and closed before its path is returned to a
  // command. Using a name again overwrites the earlier file.
  fs::path source(const std::string& name, std::string_view bytes = "bytes") const {
    fs::path file = sources_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // A file that cannot be opened reads as an empty string, so comparing with non-empty bytes also
  // proves that the file exists.
  std::string read(const fs::path& file) const {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Kept apart from the app's data folder, so a file found there must have been copied by an
  // import. Its own path also serves as the "directory instead of a file" input.
  TempDir sources_{"quarnelle-sources"};
};

TEST_F(ProjectMedia, CoverImportKeepsKnownExtensionsAndReadsBackAsDataUrl) {
  std::int64_t id = new_work("封面");
  struct Case {
    std::string file;
    std::string extension;
    std::string mime;
  };
  // The extension is the one expected on the copy. It is lower-cased, so "JPEG" becomes "jpeg" and
  // is not folded into "jpg", though both give image/jpeg. An unlisted extension such as "GIF", or
  // none, falls back to png.
  const std::vector<Case> cases = {
      {"cover.GIF", "png", "image/png"},    {"cover.JPEG", "jpeg", "image/jpeg"}, {"cover.jpg", "jpg", "image/jpeg"},
      {"cover.webp", "webp", "image/webp"}, {"cover", "png", "image/png"},
  };
  for (const Case& c : cases) {
    // The file name makes the content differ per case: "cover.GIF" and "cover" both become .png
    // copies, which could share a name if their stamps are equal. The .jpg and .webp sources start
    // with the same bytes, so the media type has to come from the name and not from the content.
    const std::string bytes = "\x89PNG-" + c.file;
    std::string relative =
        ok("import_project_cover", {{"projectId", id}, {"srcPath", source(c.file, bytes).string()}}).get<std::string>();
    // Doubled braces are fmt's escape for single ones: for id 3 and "png" the pattern is
    // project_covers/3_\d{14}\.png, and regex_match requires the whole path to fit it.
    EXPECT_TRUE(
        std::regex_match(relative, std::regex(fmt::format("project_covers/{}_\\d{{14}}\\.{}", id, c.extension))))
        << relative;
    EXPECT_EQ(read(app.data_dir() / relative), bytes);
    EXPECT_EQ(ok("get_project", {{"id", id}})["cover_path"], relative);
    std::string url = ok("read_project_cover", {{"projectId", id}}).get<std::string>();
    EXPECT_EQ(url, fmt::format("data:{};base64,{}", c.mime, base64_encode(bytes)));
  }
}

TEST_F(ProjectMedia, CoverDataUrlCarriesTheFileInBase64) {
  std::int64_t id = new_work("封面");
  // Creates project_covers, since no import runs here, and in it a directory named a.jpg. The path
  // a.jpg/cover then has its last dot in the directory name, so the text after it is "jpg/cover",
  // which is no known type and gives png.
  fs::create_directories(app.data_dir() / "project_covers/a.jpg");
  struct Case {
    std::string path, url;
  };
  // The media type goes by the text after the last "." of the path.
  const std::vector<Case> cases = {
      {"project_covers/1_x.webp", "data:image/webp;base64,TWFu"},
      {"project_covers/1_x.JPG", "data:image/jpeg;base64,TWFu"},
      {"project_covers/.webp", "data:image/webp;base64,TWFu"},
      {"project_covers/a.jpg/cover", "data:image/png;base64,TWFu"},
      {"project_covers/1_x.gif", "data:image/png;base64,TWFu"},
  };
  for (const Case& c : cases) {
    // "Man" is three bytes, which base64 turns into exactly four characters, TWFu, without
    // padding.
    std::ofstream(app.data_dir() / c.path, std::ios::binary) << "Man";
    exec(fmt::format("UPDATE project SET cover_path = '{}' WHERE id = {}", c.path, id));
    EXPECT_EQ(ok("read_project_cover", {{"projectId", id}}), c.url) << c.path;
  }
}

TEST_F(ProjectMedia, CoverRefusals) {
  std::int64_t id = new_work("封面");
  expect_error(call("read_project_cover", {{"projectId", id}}), "INVALID_INPUT", "参数无效: 该作品还没有封面");
  // A path of blanks gets the same answer as a work that never had a cover.
  exec(fmt::format("UPDATE project SET cover_path = '  ' WHERE id = {}", id));
  expect_error(call("read_project_cover", {{"projectId", id}}), "INVALID_INPUT", "参数无效: 该作品还没有封面");
  // One path climbs out of the data folder, one is absolute, and one stays inside the data folder
  // but outside project_covers.
  for (const char* outside : {"../secret.png", "/etc/passwd", "notes/x.png"}) {
    exec(fmt::format("UPDATE project SET cover_path = '{}' WHERE id = {}", outside, id));
    CommandReply reply = call("read_project_cover", {{"projectId", id}});
    ASSERT_EQ(reply.kind, CommandReplyKind::error) << outside;
    EXPECT_EQ(reply.value["code"], "INVALID_INPUT") << outside;
  }
  expect_error(call("import_project_cover", {{"projectId", id}, {"srcPath", (sources_ / "missing.png").string()}}),
               "INVALID_INPUT", "参数无效: 封面图文件不存在");
  // A directory exists but is no regular file, so it is answered like a missing one.
  expect_error(call("import_project_cover", {{"projectId", id}, {"srcPath", sources_.path().string()}}),
               "INVALID_INPUT", "参数无效: 封面图文件不存在");
  ok("delete_project", {{"id", id}});
  const std::string missing = fmt::format("未找到: 作品 '{}' 不存在", id);
  expect_error(call("import_project_cover", {{"projectId", id}, {"srcPath", source("c.png").string()}}), "NOT_FOUND",
               missing);
  // The row still holds "notes/x.png" from the loop above, yet the answer is NOT_FOUND, so the
  // deleted work is noticed before its path is judged.
  expect_error(call("read_project_cover", {{"projectId", id}}), "NOT_FOUND", missing);
  expect_error(call("clear_project_cover", {{"projectId", id}}), "NOT_FOUND", missing);
  // No import in this test succeeds, and a refused one must not even create the folder.
  EXPECT_FALSE(fs::exists(app.data_dir() / "project_covers"));
}

TEST_F(ProjectMedia, MusicImportCopiesAcceptedFormatsOnly) {
  std::int64_t id = new_work("配乐");
  std::string relative = ok("import_project_bgm", {{"projectId", id}, {"srcPath", source("music.MP3", "ID3").string()}})
                             .get<std::string>();
  EXPECT_TRUE(std::regex_match(relative, std::regex(fmt::format("project_bgm/{}_\\d{{14}}\\.mp3", id)))) << relative;
  EXPECT_EQ(read(app.data_dir() / relative), "ID3");
  EXPECT_EQ(ok("get_project", {{"id", id}})["bgm_path"], relative);

  // Music has no fallback format, unlike covers: an unknown extension, none at all and an empty
  // one after the dot are each refused, although the files exist.
  for (const char* name : {"music.wma", "music", "music."}) {
    expect_error(call("import_project_bgm", {{"projectId", id}, {"srcPath", source(name).string()}}), "INVALID_INPUT",
                 "参数无效: 不支持的音频格式（支持 mp3/wav/m4a/aac/flac/ogg）");
  }
  expect_error(call("import_project_bgm", {{"projectId", id}, {"srcPath", sources_.path().string()}}), "INVALID_INPUT",
               "参数无效: 背景音乐文件不存在");
  // A path holding a NUL byte names no file, not the one before the byte.
  const std::string cut_path = source("music.MP3", "ID3").string() + std::string("\0.wav", 5);
  expect_error(call("import_project_bgm", {{"projectId", id}, {"srcPath", cut_path}}), "INVALID_INPUT",
               "参数无效: 背景音乐文件不存在");
  // The one file is the first import's copy; the refusals after it left nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(app.data_dir() / "project_bgm"), fs::directory_iterator()), 1);

  EXPECT_TRUE(ok("clear_project_bgm", {{"projectId", id}}).is_null());
  EXPECT_TRUE(ok("get_project", {{"id", id}})["bgm_path"].is_null());
  // Clearing empties the stored path but leaves the copied file on disk.
  EXPECT_TRUE(fs::exists(app.data_dir() / relative));

  ok("delete_project", {{"id", id}});
  expect_error(call("import_project_bgm", {{"projectId", id}, {"srcPath", source("b.ogg").string()}}), "NOT_FOUND",
               fmt::format("未找到: 作品 '{}' 不存在", id));
}

// The stamp in a copied file's name is the local time of the runtime's clock.
TEST(ProjectMediaStamp, CopiedFileNamesCarryTheRuntimeClocksLocalTime) {
  auto clock = std::make_shared<ManualClock>();
  SetupOptions options;
  // The clock must be in the options before the app is built from them. The test keeps its own
  // pointer to the same clock to work out the expected stamp.
  options.clock = clock;
  TestApp app(options);
  TempDir sources{"quarnelle-sources"};
  std::ofstream(sources.path() / "c.png", std::ios::binary) << "png";
  std::ofstream(sources.path() / "m.mp3", std::ios::binary) << "mp3";
  auto work = app.invoke("create_project", {{"input", {{"title", "钟"}}}});
  ASSERT_TRUE(work.is_ok()) << work.value.dump();
  const std::int64_t id = work.value.get<std::int64_t>();
  // Nothing here moves the clock, so one stamp computed before the imports holds for both names.
  const std::string stamp = format_local_time(clock->wall_now(), LocalStampFormat::Compact);

  auto cover = app.invoke("import_project_cover", {{"projectId", id}, {"srcPath", (sources.path() / "c.png").string()}});
  EXPECT_EQ(cover.value, fmt::format("project_covers/{}_{}.png", id, stamp));
  auto music = app.invoke("import_project_bgm", {{"projectId", id}, {"srcPath", (sources.path() / "m.mp3").string()}});
  EXPECT_EQ(music.value, fmt::format("project_bgm/{}_{}.mp3", id, stamp));
}

}  // namespace
}  // namespace quarnelle::testing
