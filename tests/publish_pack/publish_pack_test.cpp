// The publish pack through its command: the folder and its files for a small
// product work, the reasons written when a work has no product, the checks
// that refuse an export before anything is written, folder names, and the
// clean-up after a failed copy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pack_fixture.h"
#include "services/export/export_folder.h"
#include "services/jianying/publish_notes.h"
#include "services/jianying/publish_pack.h"
#include "support/file_permission_scope.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Cuts one section out of the notes, from its heading line up to the next second-level heading, or
// to the end for the last section. The heading has to be given in full. The line break before the
// next heading is kept, so neighbouring sections can be joined again by simple concatenation. An
// unknown heading gives an empty string.
std::string section(const std::string& notes, std::string_view heading) {
  const auto start = notes.find(fmt::format("## {}\n", heading));
  if (start == std::string::npos) return {};
  const auto end = notes.find("\n## ", start + 1);
  return notes.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

class PublishPack : public PackTest {
 protected:
  // Rebuilds the expected name from the manual clock, so it matches an export as long as the clock
  // has not been moved since. The title must already be in its cleaned form.
  std::string folder_name(std::string_view title) const {
    return fmt::format("{}_发布清单_{}", title, make_export_stamps(clock->wall_now()).folder_stamp);
  }
  std::string notes_of(const ojson& result) const {
    return read_fixture_file(fs::path(result["dir"].get<std::string>()) / "发布说明.md");
  }
};

// One work with every kind of content is exported once, and the answer and all four files are
// checked against it. Most of the input is untidy on purpose: padded names, blank list entries,
// line breaks and an upper-case extension.
TEST_F(PublishPack, WritesFilmCoverNotesAndShotListForAProductWork) {
  // The slash and the colon cannot stay in a folder name and become underscores there, while the
  // heading of the notes keeps the title as typed.
  project = new_work("带货 / 样例:作品");
  // The text holds one listed word, 最佳, and one checkable claim, 12 小时. These give the high
  // finding and the single fact expected further down.
  chapter = new_chapter(project, " 第一章 ", "这款保温杯是最佳选择，保温 12 小时。");
  // Blank titles and tags must disappear and padded ones be trimmed. The licence note contains a
  // real CR and LF, and each becomes a space, which explains the two spaces in the expected line.
  exec("INSERT INTO product (name, title_candidates, hashtags, link_text, license_note) VALUES "
       "(' 保温杯 ', '[\"  冬天  必备 保温杯 \", \"  \", \"第二个标题\"]', '[\"#保温\", \" 好物 \", \"  \"]', "
       "' 点击购买 ', ' 授权书\r\n编号 1 ')");
  const std::int64_t product = count("SELECT MAX(id) FROM product");
  // The product's texts are used when the content type is product and the work is bound to it, so
  // both columns are set.
  exec(fmt::format("UPDATE project SET content_type = 'product', product_id = {}, bgm_path = 'project_bgm/{}/song.mp3' "
                   "WHERE id = {}",
                   product, project, project));
  data_file(fmt::format("project_bgm/{}/song.mp3", project), "music");

  // The newest film failed; the older finished one, with an upper-case
  // extension, is the film of the pack.
  data_file("storyboard_films/1/old.MP4", "the finished film");
  add_film(project, chapter, "done", "storyboard_films/1/old.MP4", kFilmTime);
  add_film(project, chapter, "failed", "", "2026-03-02 09:00:00");

  // The time of a cover is read from its file name: cover_20250102080000_1.png is reported as
  // 2025-01-02 08:00:00 in spite of its suffix. The text file shares the prefix but is not a
  // candidate.
  const std::string cover_dir = fmt::format("storyboard_films/{}/cover/", project);
  data_file(cover_dir + "cover_20250101093000.png", "older cover");
  data_file(cover_dir + "cover_20250102080000_1.png", "newest cover");
  data_file(cover_dir + "cover_notes.txt", "not a cover");

  // A shot in the film, changed after it; a shot without video; a stale row
  // of another work between them, which is left out without using a number.
  const std::int64_t vendor = new_provider("video", "http://127.0.0.1:1");
  // Both the shot and its clip are dated 12:30, after the film of 12:00, so the shot gets two late
  // notes. Its text has a pipe and a line break: the summary turns the break into a space, and the
  // pipe is escaped in the Markdown only.
  const std::int64_t filmed = add_shot(project, chapter, 1, "ai", "第一句|对白\n换行", "", kAfterFilm);
  data_file("storyboard_videos/1/1.mp4", "clip");
  add_media_task(filmed, "video", "storyboard_videos/1/1.mp4", std::to_string(vendor), kAfterFilm);
  const std::int64_t other_work = new_work("别的作品");
  // The row points at this chapter but belongs to another work, so selecting shots by chapter
  // alone would let it in.
  add_shot(other_work, chapter, 2, "ai", "不属于本作品", "", kBeforeFilm);
  // Without a video the shot is listed but marked as not in the film. It was last changed before
  // the film, so its notes stay empty.
  add_shot(project, chapter, 3, "user", "", "旁白二", kBeforeFilm);

  const ojson result = export_pack();
  const fs::path dir = dest.path() / folder_name("带货 _ 样例_作品");
  // The totals cover the shots in the film alone. The second listed shot has user text, yet the
  // user count for text is 0.
  const ojson summary = {
      {"film_shots", 1},
      {"text", {{"ai", 1}, {"user", 0}, {"none", 0}, {"unknown", 0}}},
      {"visual", {{"ai", 1}, {"user", 0}, {"none", 0}, {"unknown", 0}}},
      {"voice", {{"ai", 0}, {"user", 0}, {"none", 1}, {"unknown", 0}}},
      {"any_ai_shots", 1},
      {"pack_notice", kPackNotice},
      {"ai_label_notice", kAiLabelNotice},
  };
  // Compared as text: the key order is part of the answer.
  EXPECT_EQ(result.dump(), (ojson{{"dir", dir.string()},
                                  {"files", {"成片.mp4", "封面.png", "发布说明.md", "分镜清单.csv"}},
                                  {"notices", ojson::array()},
                                  {"ai_summary", summary}})
                               .dump());
  EXPECT_EQ(read_fixture_file(dir / "成片.mp4"), "the finished film");
  EXPECT_EQ(read_fixture_file(dir / "封面.png"), "newest cover");

  const std::string video_detail = "AI 生成的视频（供应商「video vendor」，模型 model-1）";
  const std::string late_notes = "视频是成片生成之后才完成的；分镜记录在成片生成之后有修改（文字、配图或卖点绑定等）";
  // The first column numbers the rows and the second is the stored shot number, so the second row
  // reads 2 and 3.
  EXPECT_EQ(read_fixture_file(dir / "分镜清单.csv"),
            "\xEF\xBB\xBF"
            "序号,镜号,进成片,文案摘要,文案判定,文案说明,画面判定,画面说明,配音判定,配音说明,备注\r\n"
            "\"1\",\"1\",\"是\",\"第一句|对白 换行\",\"AI 生成\",\"分镜来源标记为 ai（AI 拆分镜写入）；之后是否经人工修改无法判定\","
            "\"AI 生成\",\"" + video_detail + "\",\"无\",\"没有配音\",\"" + late_notes + "\"\r\n"
            "\"2\",\"3\",\"否\",\"旁白二\",\"用户提供或手动编辑\",\"分镜来源标记为 user（手动加镜或规则式脚本骨架）\","
            "\"无\",\"没有视频；没有分镜图\",\"无\",\"没有配音\",\"\"\r\n");

  const std::string notes = notes_of(result);
  // Everything before the compliance heading is compared in full. The later sections are checked
  // piece by piece with section().
  EXPECT_EQ(notes.substr(0, notes.find("## 合规体检")),
            fmt::format("# 发布说明：带货 / 样例:作品 · 第一章\n\n"
                        "> {}\n\n"
                        "导出时间：{}\n\n"
                        "## 文件\n\n"
                        "- 成片：`成片.mp4`（本章最近一次成功生成的成片，生成于 2026-03-01 12:00:00）\n"
                        "- 封面：`封面.png`（本作品最近一次生成的封面，生成于 2025-01-02 08:00:00；封面按作品保存，不区分章节）\n"
                        "- 逐镜明细：`分镜清单.csv`（与下文「AI 参与汇总」逐镜表同一份数据）\n\n"
                        "## 标题候选\n\n取自商品「保温杯」的标题候选。\n\n1. 冬天 必备 保温杯\n2. 第二个标题\n\n"
                        "## 话题\n\n#保温 #好物\n\n"
                        "## 商品链接文本\n\n点击购买\n\n",
                        kPackNotice, make_export_stamps(clock->wall_now()).time_text));

  const std::string compliance = section(notes, "合规体检（规则式，导出时现跑，未使用 AI）");
  EXPECT_THAT(compliance, HasSubstr("本章（正文与全部分镜）：扫描 "));
  EXPECT_THAT(compliance, HasSubstr("\n| 高 | 章节「第一章」正文 | 最佳 | 最佳 | 法条原词。"));
  // The product card is scanned apart from the chapter, so the finding in the chapter text does
  // not show up in its counts.
  EXPECT_THAT(compliance, HasSubstr("商品卡文案（标题候选、话题等）：扫描 5 段文字、30 字；命中 高 0 / 中 0 / 提示 0（共 0 处）。\n\n"
                                    "未发现命中词条（不代表合规）。\n\n> "));

  const std::string facts = section(notes, "事实核对（规则式，导出时现跑，未使用 AI）");
  // The product has one piece of data to compare with, but none of it backs the 12 hours, so the
  // claim counts as unsupported and not as lacking product data.
  EXPECT_THAT(facts, HasSubstr("比对商品：「保温杯」，资料 1 条。\n\n"
                               "可核对的说法 1 处：未找到依据 1 / 无商品资料可比对 0 / 资料中有对应 0。\n\n"));
  EXPECT_THAT(facts, HasSubstr("\n| 未找到依据 | 带单位的量 | 章节「第一章」正文 | 12 小时 | — |\n\n> "));

  EXPECT_THAT(section(notes, "AI 参与汇总"),
              HasSubstr(fmt::format(
                  "{}\n\n进入成片的镜头 1 个，其中 1 个至少有一类内容判定为 AI 生成。\n\n"
                  "| 类别 | AI 生成 | 用户提供或手动编辑 | 无 | 无法判定 |\n|---|---|---|---|---|\n"
                  "| 文案（旁白 / 对白） | 1 | 0 | 0 | 0 |\n| 画面（图 / 视频） | 1 | 0 | 0 | 0 |\n| 配音 | 0 | 0 | 1 | 0 |\n\n"
                  "逐镜表：\n\n| # | 镜号 | 进成片 | 文案摘要 | 文案 | 画面 | 配音 | 备注 |\n|---|---|---|---|---|---|---|---|\n"
                  "| 1 | 1 | 是 | 第一句\\|对白 换行 | AI 生成：分镜来源标记为 ai（AI 拆分镜写入）；之后是否经人工修改无法判定 | "
                  "AI 生成：{} | 无：没有配音 | {} |\n"
                  "| 2 | 3 | 否 | 旁白二 | 用户提供或手动编辑：分镜来源标记为 user（手动加镜或规则式脚本骨架） | "
                  "无：没有视频；没有分镜图 | 无：没有配音 |  |\n\n判定依据：\n\n",
                  kAiLabelNotice, video_detail, late_notes)));
  // The two sections follow each other in the notes, so joining them gives the closing part of the
  // document. The music shows its bare file name without the stored folder.
  EXPECT_EQ(section(notes, "素材来源") + section(notes, "授权备注"),
            fmt::format("## 素材来源\n\n- 第 1 镜（镜号 1）：画面 {}；配音 没有配音\n- 背景音乐：`song.mp3`（用户导入的音频文件）\n\n"
                        "## 授权备注\n\n- 商品授权 / 资质备注：授权书  编号 1\n- 素材库素材：成片里没有用到素材库素材\n",
                        video_detail));
}


// Three ways to end up without product texts, each with its own wording: a content type that does
// not use products, a deleted product, and a product whose fields are all blank. Just the last
// still counts as a product for the fact check and the compliance scan.
TEST_F(PublishPack, SaysInEverySectionWhyAWorkHasNoProductData) {
  struct Case {
    std::string content_type;
    std::string product_row;  // VALUES of an INSERT, empty for none
    bool product_deleted;
    std::string titles;
    std::string topics;
    std::string link;
    std::string licence;
    std::string fact_line;
    std::string fact_counts;
    bool product_checked;  // the product card has its own compliance summary
  };
  const std::string not_used = "本作品类型不使用商品卡";
  const std::string gone = "作品未绑定商品或商品已删除";
  // The novel is bound to a complete product to show that the content type decides. In the blank
  // product one title is a JSON line break, which counts as empty like the spaces do.
  const Case cases[] = {
      {"novel", "('保温杯', '[\"标题\"]', '[\"话题\"]', '链接', '授权')", false,
       "取作品标题（" + not_used + "）。\n\n1. 无商品 作品\n", "无（" + not_used + "）", "无（" + not_used + "）",
       "无（" + not_used + "）", "比对商品：不适用（本作品类型不使用商品卡，所有说法都无商品资料可比对）。",
       "可核对的说法 1 处：未找到依据 0 / 无商品资料可比对 1 / 资料中有对应 0。", false},
      {"product", "('保温杯', '[\"标题\"]', '[\"话题\"]', '链接', '授权')", true, "取作品标题（" + gone + "）。\n\n1. 无商品 作品\n",
       "无（" + gone + "）", "无（" + gone + "）", "无（" + gone + "）",
       "比对商品：无（作品未绑定商品或商品已删除，所有说法都无资料可比对）。",
       "可核对的说法 1 处：未找到依据 0 / 无商品资料可比对 1 / 资料中有对应 0。", false},
      {"product", "(' 水杯 ', '[\"  \", \"\\n\"]', '[\" \"]', '  ', '\n')", false,
       "商品「水杯」没有填写标题候选，取作品标题。\n\n1. 无商品 作品\n", "无（商品没有填写话题）", "无（商品没有填写链接文本）",
       "无（商品没有填写）", "比对商品：「水杯」，资料 1 条。",
       "可核对的说法 1 处：未找到依据 1 / 无商品资料可比对 0 / 资料中有对应 0。", true},
  };
  // All rounds share one title, one destination and one clock second, so later folders get a
  // suffix. The folder is therefore read from the answer and not rebuilt with folder_name().
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type + " " + c.product_row);
    // Padding and the line break are cleaned up for the notes, which show 无商品 作品.
    project = new_work(" 无商品\n作品 ");
    chapter = new_chapter(project, "第一章", "保温 12 小时。");
    exec(fmt::format("UPDATE chapter SET title = ' ' WHERE id = {}", chapter));  // stored before titles were required
    exec(fmt::format("INSERT INTO product (name, title_candidates, hashtags, link_text, license_note) VALUES {}",
                     c.product_row));
    // The product is soft-deleted, so its row remains and still has the highest id. The work below
    // is thus bound to the deleted product, not to none.
    if (c.product_deleted) exec("UPDATE product SET deleted_at = '2026-01-01 00:00:00' WHERE id = (SELECT MAX(id) FROM product)");
    exec(fmt::format("UPDATE project SET content_type = '{}', product_id = (SELECT MAX(id) FROM product) WHERE id = {}",
                     c.content_type, project));
    // A film file without extension is copied as an mp4.
    const std::string film_rel = fmt::format("storyboard_films/{}/film", project);
    data_file(film_rel, "film");
    add_film(project, chapter, "done", film_rel, kFilmTime);

    // A missing cover does not stop the export: it is left out of the file list and reported as a
    // notice, and the notes give the same reason.
    const ojson result = export_pack();
    EXPECT_EQ(result["files"], (ojson{"成片.mp4", "发布说明.md", "分镜清单.csv"}));
    EXPECT_EQ(result["notices"], (ojson{"未生成封面：本作品还没有生成过封面（说明文件里已写明）"}));
    const fs::path dir(result["dir"].get<std::string>());
    EXPECT_EQ(read_fixture_file(dir / "成片.mp4"), "film");
    // The chapter has no shots, so the file holds the byte order mark and the header line and
    // nothing else.
    EXPECT_EQ(read_fixture_file(dir / "分镜清单.csv"),
              "\xEF\xBB\xBF序号,镜号,进成片,文案摘要,文案判定,文案说明,画面判定,画面说明,配音判定,配音说明,备注\r\n");

    const std::string notes = notes_of(result);
    EXPECT_TRUE(notes.starts_with("# 发布说明：无商品 作品 · 未命名章节\n\n")) << notes.substr(0, 80);
    EXPECT_THAT(notes, HasSubstr("- 成片：`成片.mp4`（本章最近一次成功生成的成片，生成于 2026-03-01 12:00:00）\n"
                                 "- 封面：未生成封面（本作品还没有生成过封面）\n"));
    EXPECT_THAT(notes, HasSubstr("## 标题候选\n\n" + c.titles + "\n## 话题\n\n" + c.topics + "\n\n## 商品链接文本\n\n" +
                                 c.link + "\n\n## 合规体检"));
    // The blank product still gets its own compliance line, while the unused and the deleted one
    // get none.
    EXPECT_EQ(notes.find("\n商品卡文案（标题候选、话题等）：") != std::string::npos, c.product_checked);
    EXPECT_THAT(notes, HasSubstr("\n\n" + c.fact_line + "\n\n" + c.fact_counts + "\n\n"));
    EXPECT_EQ(section(notes, "素材来源") + section(notes, "授权备注"),
              "## 素材来源\n\n- 无（导出时本章没有有视频的镜头）\n- 背景音乐：未设置\n\n"
              "## 授权备注\n\n- 商品授权 / 资质备注：" + c.licence + "\n- 素材库素材：成片里没有用到素材库素材\n");
  }
}

// Each case breaks a different condition and must give its own code and message. They share one
// destination, so a single look at the end shows whether any of them left a folder behind.
TEST_F(PublishPack, RefusesBeforeWritingAnything) {
  new_filmed_work("作品", "storyboard_films/1/film.mp4");
  const std::int64_t good_project = project;
  const std::int64_t good_chapter = chapter;
  const std::int64_t other_work = new_work("别的作品");
  const std::int64_t other_chapter = new_chapter(other_work, "别的章节");
  const std::int64_t unfilmed = new_chapter(good_project, "没有成片");
  // Neither film of this chapter is usable: the finished one has a blank path, and the one with a
  // real file has failed.
  add_film(good_project, unfilmed, "done", " ", kFilmTime);
  add_film(good_project, unfilmed, "failed", "storyboard_films/1/film.mp4", kAfterFilm);
  const std::int64_t gone = new_chapter(good_project, "成片已清理");
  // The row says done but no file is written for it, as after a clean-up of the data directory.
  add_film(good_project, gone, "done", "storyboard_films/1/gone.mp4", kFilmTime);
  const std::int64_t outside = new_chapter(good_project, "路径不对");
  // The path climbs out with two dots and must be refused as a path, not reported as a missing
  // file.
  add_film(good_project, outside, "done", "storyboard_films/../../x.mp4", kFilmTime);
  // An existing file, used below as a destination that is not a folder.
  const fs::path a_file = data_file("storyboard_films/1/plain.txt", "x");

  struct Case {
    std::int64_t project;
    std::int64_t chapter;
    std::string dest;
    std::string code;
    std::string message;
  };
  const std::string dest_dir = dest.path().string();
  // Some rows pair an earlier fault with an empty destination to fix the order of the checks: the
  // work, the film row and the film file are all reported ahead of the destination. The last four
  // rows have a valid film and so reach the destination checks. A chapter of another work counts
  // as not found.
  const Case cases[] = {
      {999, good_chapter, "", "NOT_FOUND", "未找到: 作品 '999' 不存在"},
      {good_project, 999, dest_dir, "NOT_FOUND", "未找到: 章节 '999' 不存在"},
      {good_project, other_chapter, dest_dir, "NOT_FOUND", fmt::format("未找到: 章节 '{}' 不存在", other_chapter)},
      {good_project, unfilmed, "", "INVALID_INPUT", "参数无效: 本章还没有成片，请先生成本章成片再导出发布清单"},
      {good_project, outside, dest_dir, "INVALID_INPUT", "参数无效: 媒体路径非法（不允许 .. 上跳）"},
      {good_project, gone, "", "NOT_FOUND", "未找到: 成片文件不存在（可能已被清理），请重新生成本章成片"},
      {good_project, good_chapter, "  ", "INVALID_INPUT", "参数无效: 未选择导出位置"},
      {good_project, good_chapter, "relative/dir", "INVALID_INPUT", "参数无效: 导出位置必须是绝对路径"},
      {good_project, good_chapter, a_file.string(), "INVALID_INPUT", "参数无效: 导出位置不是一个已存在的文件夹"},
      {good_project, good_chapter, dest_dir + "/missing", "INVALID_INPUT", "参数无效: 导出位置不是一个已存在的文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_error(call("export_publish_pack", {{"projectId", c.project}, {"chapterId", c.chapter}, {"destDir", c.dest}}),
                 c.code, c.message);
  }
  // Leaving out the destination argument is an error of the call itself, unlike an empty string,
  // which the command answers with INVALID_INPUT.
  EXPECT_EQ(call("export_publish_pack", {{"projectId", good_project}, {"chapterId", good_chapter}}).kind,
            CommandReplyKind::argument_error);
  EXPECT_TRUE(dest_entries().empty());
}

// Forbidden characters become one underscore each, and trailing dots are dropped. Names that
// Windows reserves for devices get a leading underscore, also when a dot and more text follow, as
// in com1. A title that is nothing but dots leaves no name and falls back to 未命名作品.
TEST_F(PublishPack, NamesTheFolderAfterTheWorkAndNeverReusesOne) {
  struct Case {
    std::string title;
    std::string folder_title;
  };
  const Case cases[] = {
      {"上/下:集", "上_下_集"},
      {"CON", "_CON"},
      {"com1.第一季", "_com1.第一季"},
      {"问号?星号*\\\"引号\"..", "问号_星号___引号_"},
      {"...", "未命名作品"},
  };
  std::string last;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    new_filmed_work(c.title);
    last = export_pack()["dir"];
    EXPECT_EQ(last, (dest.path() / folder_name(c.folder_title)).string());
  }
  // The fallback applies to the folder alone: the heading still shows the three dots of the title.
  EXPECT_THAT(notes_of(ojson{{"dir", last}}), HasSubstr("# 发布说明：... · 第一章\n"));

  // The same work exported twice more within the same second; the first pack
  // stays as it was.
  std::ofstream(fs::path(last) / "mine.txt") << "kept";
  EXPECT_EQ(export_pack()["dir"], last + "_2");
  EXPECT_EQ(export_pack()["dir"], last + "_3");
  // Film, notes and shot list make three, plus the added file. This work has no cover.
  EXPECT_EQ(std::distance(fs::directory_iterator(last), fs::directory_iterator()), 4);
  EXPECT_EQ(read_fixture_file(fs::path(last) / "mine.txt"), "kept");
}

// The folder name and the notes each show the export time in their own format. Both have to come
// from one reading of the clock, or they could differ by a second.
TEST_F(PublishPack, FolderStampAndNotedTimeAreTheSameSecond) {
  // One millisecond short of 38 seconds: the fraction must be cut off, as rounding would give 38
  // and not the 37 checked at the end.
  clock->advance(std::chrono::milliseconds(37'999));
  new_filmed_work("作品");
  const ojson result = export_pack();
  const std::string name = fs::path(result["dir"].get<std::string>()).filename();
  // The stamp follows the last underscore. That holds because this is the first export to the
  // destination, so no number is appended.
  const std::string stamp = name.substr(name.rfind('_') + 1);
  ASSERT_EQ(stamp.size(), 15u) << name;
  EXPECT_EQ(stamp[8], '-');

  const std::string notes = notes_of(result);
  const auto at = notes.find("导出时间：");
  ASSERT_NE(at, std::string::npos);
  // The label is skipped by its length in bytes, since positions in the string are byte positions.
  // The time takes 19 characters, as in 2026-03-01 12:00:00.
  const std::string time_text = notes.substr(at + std::string_view("导出时间：").size(), 19);
  // The stamp is eight date digits, a dash and six time digits, 15 in all. Reading the time from
  // offset 9 steps over the dash, and the pieces are put together in the form the notes use.
  EXPECT_EQ(fmt::format("{}-{}-{} {}:{}:{}", stamp.substr(0, 4), stamp.substr(4, 2), stamp.substr(6, 2),
                        stamp.substr(9, 2), stamp.substr(11, 2), stamp.substr(13, 2)),
            time_text);
  EXPECT_EQ(time_text.substr(17), "37");
}

// The film is readable and the cover is not, so the export passes its checks and then fails while
// copying. The folder must go completely, leaving no pack that looks finished.
TEST_F(PublishPack, AFailedCoverCopyRemovesTheWholeFolder) {
  new_filmed_work("作品");
  const fs::path cover = data_file(fmt::format("storyboard_films/{}/cover/cover_20250101093000.png", project), "cover");
  fs::permissions(cover, fs::perms::none);
  PermissionsEnforced enforced;
  // A user such as root can read the file in spite of its permissions. The copy would then succeed
  // and the test would prove nothing, so it is skipped.
  if (!enforced.active()) GTEST_SKIP() << "file permissions cannot be enforced here";

  // Called directly and not through the command, so that the kind of the error can be checked.
  auto written = write_publish_pack(app.state(), app.data_dir(), project, chapter, dest.path().string(),
                                    make_export_stamps(clock->wall_now()));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, AppErrorKind::Io);
  EXPECT_TRUE(dest_entries().empty());
}

}  // namespace
}  // namespace quarnelle::testing
