// A full disk is known by what the system said where the error is made
// (ENOSPC, EDQUOT, SQLITE_FULL), never by reading the error's text; the
// error reads as it always did, and a writer's own words replace its text
// only for that cause.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "database/connection.h"
#include "shared/app_error.h"
#include "shared/os_error.h"

namespace quarnelle {
namespace {

TEST(DiskFullCause, IsTakenFromTheSystemsErrorAndLeavesTheTextAsItWas) {
  struct Case {
    const char* name;
    AppError error;
    std::string display;
    bool disk_full;
  };
  const std::vector<Case> cases{
      {"ENOSPC", io_error_from_errno(ENOSPC), "IO 错误: No space left on device (os error 28)", true},
      {"EDQUOT", io_error_from_errno(EDQUOT), "IO 错误: Disk quota exceeded (os error 122)", true},
      {"EACCES", io_error_from_errno(EACCES), "IO 错误: Permission denied (os error 13)", false},
      {"EFBIG (a file-size limit, not the disk)", io_error_from_errno(EFBIG), "IO 错误: File too large (os error 27)",
       false},
      {"error code ENOSPC", io_error_from_code(std::make_error_code(std::errc::no_space_on_device)),
       "IO 错误: No space left on device", true},
      {"error code ENOENT", io_error_from_code(std::make_error_code(std::errc::no_such_file_or_directory)),
       "IO 错误: No such file or directory", false},
      {"SQLITE_FULL", database::sqlite_error(SQLITE_FULL),
       "数据库错误: 磁盘空间已满，这次没有写入（已保存的内容不受影响）：请清理磁盘、腾出空间后重试（database or disk is "
       "full）",
       true},
      {"SQLITE_CORRUPT", database::sqlite_error(SQLITE_CORRUPT), "数据库错误: database disk image is malformed", false},
      // Text alone says nothing: only the system's word counts.
      {"a text that mentions it", AppError::custom("clip.mp4: No space left on device"),
       "clip.mp4: No space left on device", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_app_error(c.error), c.display) << c.name;
    EXPECT_EQ(c.error.is_disk_full(), c.disk_full) << c.name;

    const AppError explained = explain_disk_full(c.error, "作品包没有导出：请清理磁盘后重试");
    EXPECT_EQ(explained.kind, c.error.kind) << c.name;
    EXPECT_EQ(explained.is_disk_full(), c.disk_full) << c.name;
    EXPECT_EQ(explained.text, c.disk_full ? "磁盘空间已满，作品包没有导出：请清理磁盘后重试" : c.error.text) << c.name;
  }
}

}  // namespace
}  // namespace quarnelle
