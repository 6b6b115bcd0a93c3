// The outline grammar of the chapter import and the automatic titles of free
// works, as tables of cases.

#include <gtest/gtest.h>

#include "services/chapters/chapter_outline.h"
#include "services/projects/free_project_title.h"

namespace quarnelle {
namespace {

TEST(ChapterOutline, LinesGiveVolumesAndChapters) {
  const std::string outline =
      "第一卷\n"
      "1. 开端 | 主角登场\n"
      "2、重逢\r\n"
      "\n"
      "## 第二卷\n"
      "第三章 远行｜离家\n"
      "第四章 卷土重来\n"
      "123\n"
      "｜只有大纲\n"
      "3） 归来 | 大纲 | 含竖线\n"
      "#\n"
      "10：终章\n";
  std::vector<OutlineChapter> got = parse_chapter_outline(outline);
  struct Want {
    std::string volume, title, outline;
  };
  std::vector<Want> want = {
      {"第一卷", "开端", "主角登场"},
      {"第一卷", "重逢", ""},
      {"第二卷", "第三章 远行", "离家"},
      {"第四章 卷土重来", "归来", "大纲 | 含竖线"},
      {"", "终章", ""},
  };
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].volume, want[i].volume) << i;
    EXPECT_EQ(got[i].title, want[i].title) << i;
    EXPECT_EQ(got[i].outline, want[i].outline) << i;
  }
}

TEST(ChapterOutline, LongVolumeShapedLineIsAChapter) {
  // 第 + 19 characters holding 卷: 21 characters, too long for a volume line.
  const std::string line = "第一章卷起千堆雪而后一路向北走到天涯海角边";
  auto got = parse_chapter_outline("第二十卷\n" + line);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].volume, "第二十卷");
  EXPECT_EQ(got[0].title, line);
}

TEST(ChapterOutline, VolumeLinesOnlyGiveNothing) {
  EXPECT_TRUE(parse_chapter_outline("第一卷\n# 第二卷\n\n  \n").empty());
  EXPECT_TRUE(parse_chapter_outline("").empty());
}

TEST(FreeProjectTitle, NextNumberFollowsTheLargestCounted) {
  struct Case {
    std::vector<std::string> titles;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, "自由创作 1"},
      {{"自由创作 1", "自由创作 3"}, "自由创作 4"},
      {{"我的小说", "自由创作 5"}, "自由创作 6"},
      {{"  自由创作   7  "}, "自由创作 8"},
      {{"自由创作7"}, "自由创作 8"},
      {{"自由创作 7a", "自由创作 -2", "自由创作"}, "自由创作 1"},
      {{"自由创作 999999999", "自由创作 1000000000"}, "自由创作 1000000001"},
      {{"自由创作 18446744073709551616"}, "自由创作 1"},  // beyond 64 bits: ignored
      {{"自由创作\u3000 2"}, "自由创作 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_free_project_title(c.titles), c.want) << ::testing::PrintToString(c.titles);
  }
}

}  // namespace
}  // namespace quarnelle
