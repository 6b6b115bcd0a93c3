// Children started for ffmpeg and the like get their three streams and
// nothing else the program has open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "services/ffmpeg/child_process.h"

namespace quarnelle {
namespace {

TEST(ChildProcess, ChildGetsOnlyItsThreeStreams) {
  // A pipe opened without close-on-exec, as a library's socket might be.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string probe = "for fd in " + std::to_string(ends[0]) + " " + std::to_string(ends[1]) +
                            "; do [ -e /proc/$$/fd/$fd ] && echo \"open $fd\"; done; echo done";
  std::string start_error;
  const auto outcome = run_child(ChildCommand{.program = "sh", .arguments = {"-c", probe}, .working_dir = std::nullopt}, &start_error);
  ::close(ends[0]);
  ::close(ends[1]);
  ASSERT_TRUE(outcome) << start_error;
  EXPECT_TRUE(outcome->success);
  EXPECT_EQ(outcome->standard_output, "done\n");
}

}  // namespace
}  // namespace quarnelle
