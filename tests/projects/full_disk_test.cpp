// A write that finds the disk full: the person is told in Chinese that the
// disk is full and what to do, the error keeps its kind and code, nothing of
// the write lands, and once there is room again the same save goes through.
// The database is held at its present size with max_page_count, which makes
// SQLite answer exactly as on a full disk (SQLITE_FULL).

#include <string>

#include <fmt/format.h>

#include "database/connection.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

class FullDisk : public WorkTest {
 protected:
  void fill_the_disk() const { exec(fmt::format("PRAGMA max_page_count = {}", count("PRAGMA page_count"))); }
  void make_room() const { exec("PRAGMA max_page_count = 1073741823"); }
};

TEST_F(FullDisk, AChapterSaveSaysTheDiskIsFullAndARetryWithRoomSaves) {
  const std::int64_t work = new_work("雨夜");
  const std::int64_t chapter = new_chapter(work, "第一章", "旧稿");
  // Larger than any free room inside the database file.
  std::string typed;
  for (int i = 0; i < 40000; ++i) typed += "雨夜里他推开门，风灌进来。";

  fill_the_disk();
  const CommandReply refused = call("save_chapter_content", {{"id", chapter}, {"content", typed}});
  expect_error(refused, "DATABASE_ERROR",
               fmt::format("数据库错误: {}（database or disk is full）", database::kDiskFullAdvice));
  EXPECT_EQ(text(fmt::format("SELECT content FROM chapter WHERE id = {}", chapter)), "旧稿");

  make_room();
  ok("save_chapter_content", {{"id", chapter}, {"content", typed}});
  EXPECT_EQ(text(fmt::format("SELECT content FROM chapter WHERE id = {}", chapter)), typed);
}

}  // namespace
}  // namespace quarnelle::testing
