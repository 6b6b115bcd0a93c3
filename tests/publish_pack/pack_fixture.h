#pragma once
// A headless app on a manual clock with a work, a chapter, a finished chapter
// film and small real files in the data directory, for the publish pack.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/clock.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {

inline constexpr const char* kFilmTime = "2026-03-01 12:00:00";
inline constexpr const char* kBeforeFilm = "2026-03-01 11:00:00";
inline constexpr const char* kAfterFilm = "2026-03-01 12:30:00";

class PackTest : public WorkTest {
 protected:
  PackTest() : PackTest(std::make_shared<ManualClock>()) {}

  // Writes `bytes` to a file of the data directory (folders made); its path.
  std::filesystem::path data_file(std::string_view rel_path, std::string_view bytes) const;
  // A film task of the chapter; the id.
  std::int64_t add_film(std::int64_t project, std::int64_t chapter, std::string_view status,
                        std::string_view result_path, std::string_view updated_at) const;
  // A work with one chapter and a finished film file at `film_rel`.
  void new_filmed_work(std::string_view title, std::string_view film_rel = "storyboard_films/x/film.mp4");
  // A live storyboard shot; the id.
  std::int64_t add_shot(std::int64_t project, std::int64_t chapter, std::int64_t shot_no, std::string_view source,
                        std::string_view dialogue, std::string_view narration, std::string_view updated_at) const;
  void add_media_task(std::int64_t shot, std::string_view kind, std::string_view path,
                      std::string_view provider_id, std::string_view updated_at) const;

  CommandReply export_pack(std::string_view dest) const {
    return call("export_publish_pack", {{"projectId", project}, {"chapterId", chapter}, {"destDir", dest}});
  }
  ojson export_pack() const {
    return ok("export_publish_pack", {{"projectId", project}, {"chapterId", chapter}, {"destDir", dest.path()}});
  }
  // The names of the folders in the destination.
  std::vector<std::string> dest_entries() const;

  std::shared_ptr<ManualClock> clock;
  TempDir dest{"pack-dest"};
  std::int64_t project = 0;
  std::int64_t chapter = 0;

 private:
  explicit PackTest(std::shared_ptr<ManualClock> manual) : WorkTest(options_with(manual)), clock(std::move(manual)) {}
  static SetupOptions options_with(std::shared_ptr<ManualClock> manual) {
    SetupOptions options;
    options.clock = std::move(manual);
    return options;
  }
};

}  // namespace quarnelle::testing
