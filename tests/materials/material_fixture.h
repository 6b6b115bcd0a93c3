#pragma once
// A headless app on a manual clock (every stamp of one test falls into the
// same millisecond), with helpers to bring files into the material library.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/clock.h"
#include "support/temp_dir.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {

class MaterialTest : public WorkTest {
 protected:
  MaterialTest() : MaterialTest(std::make_shared<ManualClock>()) {}

  // A file outside the data directory, as the user picks it; its path.
  std::filesystem::path source_file(std::string_view name, std::string_view bytes = "material bytes") const;
  // material_add of a new source file; the item.
  ojson add(std::string_view name, std::string_view bytes = "material bytes") const;
  // A live product; its id.
  std::int64_t new_product(std::string_view name) const;

  std::shared_ptr<ManualClock> clock;
  TempDir sources{"material-sources"};

 private:
  explicit MaterialTest(std::shared_ptr<ManualClock> manual)
      : WorkTest(options_with(manual)), clock(std::move(manual)) {}
  static SetupOptions options_with(std::shared_ptr<ManualClock> manual) {
    SetupOptions options;
    options.clock = std::move(manual);
    return options;
  }
};

}  // namespace quarnelle::testing

namespace quarnelle::testing {

// A chapter of a material work, shots made through the storyboard commands,
// and picture or clip materials described through material_update.
class MaterialWorkTest : public MaterialTest {
 protected:
  // A work of the content type with one chapter; sets work_ and chapter_.
  void new_material_work(std::string_view content_type, std::string_view title = "科普作品");
  // create_storyboard_shot in chapter_; the id.
  std::int64_t new_shot(ojson fields = ojson::object()) const;
  // A real PNG (or a file that only claims to be one when `broken`) added
  // and described with `input`; the item.
  ojson picture_material(std::string_view title, ojson input = ojson::object(), bool broken = false) const;
  // An mp4 added and described with `input`; the item.
  ojson clip_material(std::string_view title, ojson input = ojson::object()) const;
  // The live shot row as JSON.
  ojson shot(std::int64_t id) const;
  // The newest media task of the shot, or null.
  ojson newest_video_task(std::int64_t shot_id) const;

  std::int64_t work_ = 0;
  std::int64_t chapter_ = 0;
};

}  // namespace quarnelle::testing
