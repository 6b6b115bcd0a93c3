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
