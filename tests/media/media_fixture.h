#pragma once
// A headless app whose video jobs poll every millisecond, a work with one
// chapter, a fake vendor on loopback, and helpers to make shots with pictures
// and to look at media tasks and progress events.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_vendor.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {

SetupOptions quick_video_polls(int max_polls = 180);

class MediaTest : public WorkTest {
 protected:
  MediaTest() : WorkTest(quick_video_polls()) {}
  explicit MediaTest(SetupOptions options) : WorkTest(std::move(options)) {}

  // A shot of the chapter; with a picture file and status "done" when
  // `with_picture`.
  std::int64_t new_shot(ojson fields = ojson::object(), bool with_picture = true) const;
  // The active video provider at the fake vendor's `path`, with `extra`.
  std::int64_t video_provider(std::string_view path = "/api/v3", std::string_view extra = "") const;
  // The shot's media tasks of `kind`, newest first, as the command lists them.
  ojson tasks(std::int64_t shot, std::string_view kind = "video") const;
  // The progress payloads of the shot, in order.
  std::vector<ojson> progress(std::int64_t shot) const;
  std::vector<std::string> phases(std::int64_t shot) const;
  // Waits until the shot's progress has an event of one of the final phases.
  void wait_for_end(std::int64_t shot) const;

  FakeVendor vendor;
  std::int64_t work_ = new_work("短剧");
  std::int64_t chapter_ = new_chapter(work_, "第一集");
};

}  // namespace quarnelle::testing
