#pragma once
// `ProjectPackage`: one work with everything that travels with it, as the
// manifest `manifest.json` of a project package holds it. The export fills it
// from the database; the import reads it back from a manifest
// (manifest_reader.h). Records are those of their owning subsystems; ids are
// the exporting database's.
//
// Archive layout: `manifest.json` first (Deflate, level 6), then, when
// `include_media`, one stored entry per media file named "media/" + the
// stored media path with every "\" turned into "/".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/compliance/compliance_ignore_record.h"
#include "services/film/film_records.h"
#include "services/media_tasks/media_task_record.h"
#include "services/products/product_records.h"
#include "services/chapters/chapter_records.h"
#include "services/projects/project_records.h"
#include "services/story_bible/character_records.h"
#include "services/story_bible/story_bible_records.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::string_view kPackageFormat = "quarnelle-project";
inline constexpr std::uint32_t kPackageVersion = 1;
inline constexpr std::string_view kManifestEntryName = "manifest.json";

struct ProjectPackage {
  std::string format;
  std::uint32_t version = 0;
  std::string exported_at;
  bool include_media = false;
  Project project;
  std::vector<Chapter> chapters;
  std::vector<Character> characters;
  std::vector<Worldbuilding> worldbuilding;
  std::vector<Timeline> timeline;
  std::vector<StoryboardShot> storyboard_shots;
  std::vector<MediaTask> media_tasks;
  std::vector<FilmTask> film_tasks;
  std::vector<ShotImage> shot_images;
  std::vector<Product> products;
  std::vector<ProductPoint> product_points;
  std::vector<ComplianceIgnore> compliance_ignores;
  std::vector<FilmVariant> film_variants;
};

// The manifest object, keys in written order. A shot always carries `source`:
// in its place when it is not "ai", else as its last key. The lists from
// `shot_images` on are left out when empty.
nlohmann::ordered_json package_manifest_json(const ProjectPackage& package);

// The manifest text: pretty-printed with two spaces, text unescaped UTF-8, no
// newline at the end. A text that is not valid UTF-8 is a Json error.
Result<std::string> write_package_manifest(const ProjectPackage& package);

// The archive entry that holds the media file of a stored path.
std::string media_entry_name(std::string_view stored_path);

// A variant's own music file: `bgm.mode` "file" (trimmed) and a non-blank
// `bgm.path` (answered trimmed).
std::optional<std::string> variant_bgm_file_path(const nlohmann::ordered_json& params);

// True when the variant plays the work's music: params not an object, no
// `bgm`, `bgm` not an object, no or null `mode`, or a string `mode` that is
// blank or "inherit" after trimming.
bool variant_uses_project_bgm(const nlohmann::ordered_json& params);

}  // namespace quarnelle
