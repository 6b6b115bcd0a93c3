// The local RPC's check of a timeline event's `relatedChapterId` (called by the
// RPC tools before create_timeline / update_timeline).

#include <fmt/format.h>

#include "services/story_bible/worldbuilding_timeline.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

// Passes argument objects straight to parse_related_chapter_arg and checks which are let through
// and which error the others give. Two works, a chapter in each and a binned chapter supply the
// ids. The second work is deleted midway, because the error cases depend on that.
class RelatedChapterArg : public WorkTest {};

TEST_F(RelatedChapterArg, OnlyAnIntegerIsCheckedAndItMustBelongToTheWork) {
  std::int64_t work = new_work("书");
  std::int64_t other = new_work("别的书");
  std::int64_t own = new_chapter(work, "本书章");
  std::int64_t foreign = new_chapter(other, "他书章");
  std::int64_t binned = new_chapter(work, "删");
  ok("delete_chapter", {{"id", binned}});

  // The other work's chapter id passes when given as a string, so strings are not looked up. The
  // largest unsigned 64-bit value does not fit a signed id and passes too.
  for (const ojson& args : {ojson::object(), ojson{{"relatedChapterId", nullptr}},
                            ojson{{"relatedChapterId", std::to_string(foreign)}}, ojson{{"relatedChapterId", 2.5}},
                            ojson{{"relatedChapterId", 18446744073709551615ull}}, ojson{{"relatedChapterId", own}}}) {
    EXPECT_TRUE(parse_related_chapter_arg(app.state(), work, args)) << args.dump();
  }

  struct Case {
    std::int64_t project, chapter;
    AppErrorKind kind;
    std::string text;
  };
  ok("delete_project", {{"id", other}});
  // A live chapter still names its binned work as owner. In the last case the chapter does belong
  // to the given work, but the work is checked first.
  const std::vector<Case> cases = {
      {work, foreign, AppErrorKind::InvalidInput,
       fmt::format("章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", foreign, work, other)},
      {work, binned, AppErrorKind::NotFound, fmt::format("章节 '{}' 不存在", binned)},
      {other, foreign, AppErrorKind::NotFound, fmt::format("作品 '{}' 不存在", other)},
  };
  for (const Case& c : cases) {
    auto checked = parse_related_chapter_arg(app.state(), c.project, {{"relatedChapterId", c.chapter}});
    ASSERT_FALSE(checked) << c.text;
    EXPECT_EQ(checked.error().kind, c.kind);
    EXPECT_EQ(checked.error().text, c.text);
  }
}

}  // namespace
}  // namespace quarnelle::testing
