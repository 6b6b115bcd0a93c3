/*
 * Tests how a folder of markdown files is read as a novel: splitting front matter from the body,
 * listing chapter files, reading one chapter and finding the metadata file. The parser tests work
 * on strings, while the NovelFolder tests write real files into a temporary directory. Reading a
 * chapter and reading a markdown metadata file both build on the front matter rules, but they
 * treat broken YAML differently: a chapter keeps it as text, a metadata file reports it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/novels/front_matter.h"
#include "services/novels/novel_folder.h"
#include "shared/atomic_file.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Line ends become \n in either case, but the body is trimmed only when a block was split off.
// Text without a complete block keeps its outer blanks, and an opening marker that is not closed
// stays part of the body.
TEST(FrontMatter, SplitsTheBlockFromTheBody) {
  const struct {
    const char* name;
    std::string text;
    // An empty string differs from none: a blank block yields metadata whose title is empty.
    std::optional<std::string> title;  // none: no metadata
    std::string body;
  } cases[] = {
      {"no marker", "正文\r\n第二行", std::nullopt, "正文\n第二行"},
      {"block and body", "---\ntitle: 书\n---\n\n  正文\n", "书", "正文"},
      {"CRLF and trailing spaces on markers", "--- \r\ntitle: 书\r\n---\t\r\n第一章\r\n甲\r\n", "书", "第一章\n甲"},
      {"never closed", "---\ntitle: 书\n正文", std::nullopt, "---\ntitle: 书\n正文"},
      {"blank block gives empty metadata", "---\n\n---\n正文", "", "正文"},
      {"only a marker", "---", std::nullopt, "---"},
      {"indented marker is no marker", " ---\ntitle: 书\n---\n", std::nullopt, " ---\ntitle: 书\n---\n"},
      {"closing marker at the end", "---\ntitle: 书\n---", "书", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_front_matter(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error().text;
    EXPECT_EQ(parsed->meta.has_value(), c.title.has_value()) << c.name;
    // A mismatch in presence is reported just above; this guard keeps the title comparison from
    // reading an empty optional.
    if (parsed->meta && c.title) {
      EXPECT_EQ(parsed->meta->title, *c.title) << c.name;
    }
    EXPECT_EQ(parsed->body, c.body) << c.name;
  }
}

TEST(FrontMatter, InvalidYamlIsAnInvalidInputWithTheReadersMessage) {
  auto parsed = parse_front_matter("---\ntitle: [unclosed\n---\n正文");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().kind, AppErrorKind::InvalidInput);
  EXPECT_TRUE(parsed.error().text.starts_with("front-matter YAML 解析失败: ")) << parsed.error().text;
  // The YAML reader's own wording is not pinned, only that something follows the prefix.
  EXPECT_GT(parsed.error().text.size(), std::string("front-matter YAML 解析失败: ").size());
}

class NovelFolder : public ::testing::Test {
 protected:
  // Parent folders are created, so a test can lay out a tree by path alone.
  fs::path write(const fs::path& relative, std::string_view bytes) {
    const auto path = dir / relative;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(write_file_atomically(path, bytes).has_value());
    return path;
  }
  // Keeps the order of the paths, so comparing names also checks the sorting.
  std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
  }
  TempDir dir;
};

TEST_F(NovelFolder, ChapterFilesAreSortedByNameBytesAndMetaFilesLeftOut) {
  // The extension and the metadata names match in any case, so A.MD is a chapter and Meta.md is
  // not. A file called just .md has no extension and is left out.
  for (const char* name : {"2.md", "10.md", "1.md", "A.MD", "Meta.md", "_META.MD", "meta.yaml", "notes.txt", ".md"})
    write(fs::path("novel") / name, "x");
  fs::create_directories(dir / "novel" / "folder.md");
  fs::create_symlink(dir / "novel" / "1.md", dir / "novel" / "link.md");
  // Links are followed: one to a regular file counts as a chapter, one to nothing is dropped.
  fs::create_symlink(dir / "novel" / "missing", dir / "novel" / "dangling.md");
  // Bytes decide, not numbers: "10.md" comes before "2.md" because 1 sorts before 2, and "A.MD"
  // before "link.md" because capitals sort first.
  EXPECT_EQ(names(list_folder_chapter_files(dir / "novel")),
            (std::vector<std::string>{"1.md", "10.md", "2.md", "A.MD", "link.md"}));
  EXPECT_TRUE(folder_has_markdown_chapters(dir / "novel"));
  EXPECT_TRUE(list_folder_chapter_files(dir / "no-such-folder").empty());
  EXPECT_FALSE(folder_has_markdown_chapters(dir / "novel" / "folder.md"));
}

// The title comes from the metadata, else from a heading on the first line that is not blank, else
// from the file name. A heading found there leaves the text even when the metadata supplies the
// title, as in a.md. Broken YAML in d.md is no error: the whole text is kept, and since it opens
// with the marker, its heading is not used.
TEST_F(NovelFolder, ReadsOneChapterFile) {
  const struct {
    const char* file;
    std::string content;
    std::string title;
    std::string text;
  } cases[] = {
      {"a.md", "---\ntitle: 前言\n---\n# 第一章 标题\n正文\n", "前言", "正文"},
      {"第3章.md", "一段文字\n# 不是标题", "第3章", "一段文字\n# 不是标题"},
      {"b.md", "\n\n  ##第二章  \r\n\r\n内容\r\n", "第二章", "内容"},
      {"c.md", "---\ntitle: x\n正文", "c", "---\ntitle: x\n正文"},
      {"d.md", "---\ntitle: [\n---\n# 标\n内容", "d", "---\ntitle: [\n---\n# 标\n内容"},
      {"e.md", "#\n内容", "e", "#\n内容"},
      {"f.md", "---\ntitle: \"  \"\n---\n# 标题\n", "标题", ""},
  };
  for (const auto& c : cases) {
    auto piece = read_folder_chapter(write(c.file, c.content));
    ASSERT_TRUE(piece.has_value()) << c.file;
    EXPECT_EQ(piece->title, c.title) << c.file;
    EXPECT_EQ(piece->text, c.text) << c.file;
  }
  auto missing = read_folder_chapter(dir / "missing.md");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, AppErrorKind::Io);
}

TEST_F(NovelFolder, FindsTheMetaFileInItsOrder) {
  // Both files hold valid metadata, so the answer shows that meta.yaml is tried before _meta.md.
  write("yaml/meta.yaml", "title: 甲\n");
  write("yaml/_meta.md", "---\ntitle: 乙\n---\n");
  write("blank/meta.yml", " \n");
  write("md/meta.md", "---\ntitle: 丙\ngenre: 武侠\n---\n正文");
  write("md-without-block/_meta.md", "只是说明");
  write("bad/meta.yml", "title: [\n");
  write("bad-md/meta.md", "---\ncharacters: 文字\n---\n");
  fs::create_directories(dir / "none");

  // The result holds either an error or an optional, which is empty when the folder has no
  // metadata. A blank meta.yml counts as found, with empty fields.
  EXPECT_EQ(find_meta_file(dir / "yaml").value()->title, "甲");
  EXPECT_EQ(find_meta_file(dir / "blank").value()->title, "");
  EXPECT_EQ(find_meta_file(dir / "md").value()->genre, "武侠");
  EXPECT_FALSE(find_meta_file(dir / "md-without-block").value().has_value());
  EXPECT_FALSE(find_meta_file(dir / "none").value().has_value());

  auto bad = find_meta_file(dir / "bad");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, AppErrorKind::InvalidInput);
  EXPECT_TRUE(bad.error().text.starts_with("meta.yml 解析失败: ")) << bad.error().text;
  // The YAML here is well formed, but characters holds plain text; a wrong shape is reported with
  // the same prefix as a syntax error.
  auto bad_md = find_meta_file(dir / "bad-md");
  ASSERT_FALSE(bad_md.has_value());
  EXPECT_TRUE(bad_md.error().text.starts_with("front-matter YAML 解析失败: ")) << bad_md.error().text;
}

// A trailing slash or dot is ignored, and the stem loses only the last extension. The root, a
// final .. and bytes that are not UTF-8 have no name.
TEST(PathNames, NameAndStemOfPaths) {
  const struct {
    std::string path;
    std::optional<std::string> name;
    std::optional<std::string> stem;
  } cases[] = {
      {"/a/novel/", "novel", "novel"}, {"a/第1章.md", "第1章.md", "第1章"}, {"a/b.tar.gz", "b.tar.gz", "b.tar"},
      {"a/.hidden", ".hidden", ".hidden"}, {"a/.", "a", "a"}, {"/", std::nullopt, std::nullopt},
      {"a/..", std::nullopt, std::nullopt}, {"a/\xFF.md", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_name_text(c.path), c.name) << c.path;
    EXPECT_EQ(path_stem_text(c.path), c.stem) << c.path;
  }
}

}  // namespace
}  // namespace quarnelle
