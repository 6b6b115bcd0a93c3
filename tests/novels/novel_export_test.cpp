/*
 * Runs the export_novel command against a headless app and compares the files it writes with exact
 * bytes. The fixture stores one work with three chapters, export_as sends the command and returns
 * its reply, and exported goes on to read the result back. The zip tests hand the archive to the
 * unzip program, so it must be readable outside this code base. The last tests cover refusals and
 * failed writes, where what is on disk matters as much as the error code.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "novel_fixture.h"
#include "services/chapters/chapters.h"
#include "services/projects/project_service.h"
#include "services/story_bible/bible_draft_store.h"
#include "support/file_permission_scope.h"
#include "support/run_program.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::NovelTest;
using testing::run_program;
using Json = nlohmann::ordered_json;

// Built from the source root, so the golden file is found whatever the working directory is.
const fs::path kGoldenFolder = fs::path(QUARNELLE_SOURCE_ROOT) / "tests/novels/golden";

// Three chapters whose order indexes (0, 9, 5) differ from their numbers.
class NovelExport : public NovelTest {
 protected:
  // The indexes put the chapters in the order 开端, 第八十一难, 重逢 on export. The stray spaces, marks and
  // trailing blank lines give the cleaning options something to change, so a text left as stored
  // can be told from a cleaned one.
  void SetUp() override {
    ProjectInput work;
    work.title = "山海";
    work.genre = "仙侠";
    work.summary = "少年出山";
    project_id = insert_project(app.state(), work).value();
    add_chapter("开端", "**少年**出山\n\n> 风起云涌\n\n\n", 0);
    add_chapter("  第3章 重逢 ", "`重逢`之时", 9);
    add_chapter("第八十一难", "# 劫\n终", 5);  // inserted last, exported second
  }

  // ASSERT_TRUE returns from this helper only, so SetUp still goes on after a failed insert;
  // googletest then skips the test body because of the fatal failure.
  void add_chapter(const char* title, const char* content, std::int64_t order_index) {
    ChapterInput chapter;
    chapter.project_id = project_id;
    chapter.title = title;
    chapter.content = content;
    chapter.order_index = order_index;
    ASSERT_TRUE(insert_chapter(app.state(), chapter, 0).has_value());
  }

  // Null options leave the key out of the arguments altogether, which is a different request from
  // an empty options object.
  CommandReply export_as(const std::string& format, const fs::path& dest, const Json& options = nullptr) {
    Json args = {{"projectId", project_id}, {"format", format}, {"dest", dest.string()}};
    if (!options.is_null()) args["options"] = options;
    return app.invoke("export_novel", args);
  }

  // A successful export answers null. The placeholder text keeps a file that was not written apart
  // from an empty one, which is a valid export of a work without chapters.
  std::string exported(const std::string& format, const Json& options = nullptr) {
    const fs::path dest = files / ("out." + format);
    auto reply = export_as(format, dest, options);
    EXPECT_TRUE(reply.is_ok()) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    return read_file_bytes(dest).value_or("<missing>");
  }

  std::int64_t project_id = 0;
};

const Json kAllOptions = {{"normalize_titles", true}, {"append_word_count", true}, {"strip_ai_marks", true}};

TEST_F(NovelExport, MarkdownWithEveryOptionMatchesTheGoldenFile) {
  // Numbers follow the export order, not the order indexes.
  const std::string golden = read_file_bytes(kGoldenFolder / "export_all_options.md").value();
  EXPECT_EQ(exported("md", kAllOptions), golden);
}

TEST_F(NovelExport, WithoutOptionsTitlesAndTextsStayAsStored) {
  const std::string plain =
      "开端\n\n**少年**出山\n\n> 风起云涌\n\n\n\n\n第八十一难\n\n# 劫\n终\n\n  第3章 重逢 \n\n`重逢`之时\n\n";
  EXPECT_EQ(exported("md"),
            "# 山海\n\n## 开端\n\n**少年**出山\n\n> 风起云涌\n\n\n\n\n## 第八十一难\n\n# 劫\n终\n\n"
            "##   第3章 重逢 \n\n`重逢`之时\n\n");
  // An empty options object has to act like a missing one.
  EXPECT_EQ(exported("md", Json::object()), exported("md"));
  // The format is compared with its case: MD is not md. Like docx and the empty string, it falls
  // back to plain text instead of being refused.
  for (const std::string format : {"txt", "TXT", "docx", "MD", ""}) EXPECT_EQ(exported(format), plain) << format;
  // Without stripping, the marks count as characters: **少年**出山 gives 8, the quote mark 1 and 风起云涌
  // 4, which makes 13. The unknown option is ignored.
  EXPECT_EQ(exported("txt", {{"append_word_count", true}, {"unknown", 1}}),
            "开端\n\n**少年**出山\n\n> 风起云涌\n\n\n\n\n（本章 13 字）\n\n第八十一难\n\n# 劫\n终\n\n（本章 3 字）\n\n"
            "  第3章 重逢 \n\n`重逢`之时\n\n（本章 6 字）\n\n");
}

TEST_F(NovelExport, ZipHoldsStoredTextAndStoryBibleAndReadsBackWithUnzip) {
  SettingDraft draft;
  CharacterSeed character;
  character.name = "林";
  character.role = "主角";
  character.traits = {"冷静", "果断"};
  draft.characters.push_back(character);
  draft.worldbuilding.push_back(WorldSeed{"体系", "灵气", "天地之气"});
  draft.timeline.push_back(TimelineSeed{"第一年", "出山"});
  ASSERT_TRUE(insert_bible_draft_entries(app.state(), project_id, draft).has_value());

  const fs::path dest = files / "novel.zip";
  // The old content is no archive, so anything of it left in place would show up in the checks
  // below.
  ASSERT_TRUE(write_file_atomically(dest, std::string(5000, 'x')).has_value());  // replaced
  auto reply = export_as("zip", dest, kAllOptions);
  ASSERT_TRUE(reply.is_ok()) << reply.value.dump();

  EXPECT_EQ(run_program({"unzip", "-tq", dest.string()}).exit_code, 0);
  // The names are listed in archive order, so this fixes the order of the two entries as well as
  // their names.
  EXPECT_EQ(run_program({"unzip", "-Z1", dest.string()}).output, "正文.txt\nstory-bible.json\n");
  // Every option is on, yet the archive's text keeps the stored titles and
  // texts: no numbering, no cleaning, no word-count lines.
  const std::string stored =
      "开端\n\n**少年**出山\n\n> 风起云涌\n\n\n\n\n第八十一难\n\n# 劫\n终\n\n  第3章 重逢 \n\n`重逢`之时\n\n";
  EXPECT_EQ(run_program({"unzip", "-p", dest.string(), "正文.txt"}).output, stored);
  // The same text with no options, and with each option alone.
  const std::vector<Json> option_sets = {
      Json::object(), {{"normalize_titles", true}}, {{"append_word_count", true}}, {{"strip_ai_marks", true}}};
  for (const Json& options : option_sets) {
    const fs::path other = files / "other-options.zip";
    ASSERT_TRUE(export_as("zip", other, options).is_ok()) << options.dump();
    EXPECT_EQ(run_program({"unzip", "-p", other.string(), "正文.txt"}).output, stored) << options.dump();
  }

  const std::string bible_text = run_program({"unzip", "-p", dest.string(), "story-bible.json"}).output;
  EXPECT_TRUE(bible_text.starts_with("{\n  \"project\": {\n    \"title\": \"山海\",\n    \"genre\": \"仙侠\",\n"))
      << bible_text;
  // The text is indented by two spaces but ends right at the closing brace, without a line end.
  EXPECT_FALSE(bible_text.ends_with("\n"));
  const Json bible = Json::parse(bible_text);
  std::vector<std::string> keys;
  // Json is the ordered variant, so the keys come out in the order of the file and the comparison
  // covers their order too.
  for (const auto& [key, value] : bible.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"project", "characters", "worldbuilding", "timeline"}));
  EXPECT_EQ(bible["project"].dump(), R"({"title":"山海","genre":"仙侠","summary":"少年出山"})");
  ASSERT_EQ(bible["characters"].size(), 1u);
  std::vector<std::string> character_keys;
  for (const auto& [key, value] : bible["characters"][0].items()) character_keys.push_back(key);
  EXPECT_EQ(character_keys,
            (std::vector<std::string>{"id", "project_id", "name", "role", "one_liner", "appearance", "personality",
                                      "relations", "traits", "notes", "ref_image_path", "seed", "lora_tag",
                                      "image_prompt", "voice_id", "voice_style", "created_at", "updated_at"}));
  // Traits must arrive as a JSON array, not as a string holding one; a field without a value is
  // written as null, not left out.
  EXPECT_EQ(bible["characters"][0]["traits"], Json({"冷静", "果断"}));
  EXPECT_TRUE(bible["characters"][0]["ref_image_path"].is_null());
  EXPECT_EQ(bible["worldbuilding"][0]["term"], "灵气");
  EXPECT_EQ(bible["timeline"][0]["event"], "出山");
  EXPECT_TRUE(bible["timeline"][0]["related_chapter_id"].is_null());
}

TEST_F(NovelExport, AWorkWithoutChapters) {
  // The chapter rows stay in the table and are only marked deleted, so this also shows that the
  // export skips such rows.
  execute("UPDATE chapter SET deleted_at = datetime('now', 'localtime')");
  EXPECT_EQ(exported("md", kAllOptions), "# 山海\n\n");
  EXPECT_EQ(exported("txt", kAllOptions), "");
  const fs::path dest = files / "empty.zip";
  ASSERT_TRUE(export_as("zip", dest).is_ok());
  // The text entry is empty but still present, so a reader of the archive can rely on finding both
  // names.
  EXPECT_EQ(run_program({"unzip", "-p", dest.string(), "正文.txt"}).output, "");
  EXPECT_EQ(run_program({"unzip", "-Z1", dest.string()}).output, "正文.txt\nstory-bible.json\n");
}

TEST_F(NovelExport, MissingWorkAndBadDestination) {
  execute("UPDATE project SET deleted_at = datetime('now', 'localtime') WHERE id = " + std::to_string(project_id));
  // The first id belongs to a deleted work and the second to none; both must give the same reply.
  for (const std::int64_t id : {project_id, project_id + 100}) {
    for (const char* format : {"md", "zip"}) {
      const fs::path dest = files / "never.out";
      auto reply = app.invoke("export_novel", {{"projectId", id}, {"format", format}, {"dest", dest.string()}});
      ASSERT_EQ(reply.kind, CommandReplyKind::error);
      EXPECT_EQ(reply.value.dump(), R"({"code":"NOT_FOUND","message":"未找到: 作品不存在"})");
      // The work is looked up before the destination comes into being, so a refusal leaves no
      // empty file behind.
      EXPECT_FALSE(fs::exists(dest));
    }
  }
  // Brings the work back, so that the failures below can come only from the destination or the
  // options.
  execute("UPDATE project SET deleted_at = NULL");
  for (const char* format : {"md", "zip"}) {
    // The parent folder is not created on the caller's behalf.
    auto reply = export_as(format, files / "no-such-folder" / "out");
    ASSERT_EQ(reply.kind, CommandReplyKind::error);
    EXPECT_EQ(reply.value["code"], "IO_ERROR") << format;
  }
  // A string where a boolean belongs is refused as a bad argument, a different reply kind from an
  // error raised by the export itself.
  auto bad_options = export_as("md", files / "x.md", {{"strip_ai_marks", "yes"}});
  EXPECT_EQ(bad_options.kind, CommandReplyKind::argument_error);
}

// An export that fails, whether before its first byte (a folder the program
// may not write to) or part-way (the file-size limit, as a full disk would),
// leaves the earlier file of that name whole and no temporary file beside it.
TEST_F(NovelExport, AFailedExportLeavesTheEarlierFileWhole) {
  // A folder of its own lets the test change its permissions and count its entries without
  // touching other files.
  const fs::path folder = files / "exports";
  const std::string earlier = "the earlier export, which must survive";
  for (const char* format : {"md", "txt", "zip"}) {
    SCOPED_TRACE(format);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path dest = folder / (std::string("novel.") + format);
    ASSERT_TRUE(write_file_atomically(dest, earlier));

    // Read-only folder.
    ::chmod(folder.c_str(), 0555);
    {
      // Mode 0555 does not stop a process running as root, so the refusal below means something
      // only if active() holds.
      testing::PermissionsEnforced enforced;
      ASSERT_TRUE(enforced.active());
      auto reply = export_as(format, dest, kAllOptions);
      ASSERT_EQ(reply.kind, CommandReplyKind::error);
      EXPECT_EQ(reply.value["code"], "IO_ERROR") << reply.value.dump();
    }
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(read_file_bytes(dest).value(), earlier);

    // File-size limit reached half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG, whose text is "File too
    // large", instead of ending the process.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the saved value can be restored
    // without privileges. Each of the exports is longer than 48 bytes.
    small.rlim_cur = 48;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit binds the whole process, so it is lifted before the first assertion: an ASSERT
    // that returned early would leave it in force for later tests.
    auto reply = export_as(format, dest, kAllOptions);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_EQ(reply.kind, CommandReplyKind::error);
    EXPECT_NE(reply.value.dump().find("File too large"), std::string::npos) << reply.value.dump();
    EXPECT_EQ(read_file_bytes(dest).value(), earlier);
    // The one entry is the earlier export.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "no temporary file left";

    // And a successful export replaces it.
    ASSERT_TRUE(export_as(format, dest, kAllOptions).is_ok());
    EXPECT_NE(read_file_bytes(dest).value(), earlier);
  }
}

}  // namespace
}  // namespace quarnelle
