/*
 * Builds the manifest text of a package from its records and answers two questions about a film
 * variant's music settings. write_package_manifest wraps package_manifest_json, which writes the
 * keys in a fixed order, and turns JSON exceptions into an error result. media_entry_name gives
 * the archive name under which the import looks up a stored path, so a change to it breaks the
 * lookup in packages already written.
 */
#include "services/project_package/package_records.h"

#include <algorithm>

#include "shared/unicode.h"

namespace quarnelle {
namespace {

using nlohmann::ordered_json;

template <class Record>
ordered_json list_json(const std::vector<Record>& records) {
  ordered_json list = ordered_json::array();
  for (const Record& record : records) list.push_back(ordered_json(record));
  return list;
}

// The shot's own JSON leaves `source` out when it is "ai"; a package always
// carries it, then as the last key.
ordered_json shot_json(const StoryboardShot& shot) {
  ordered_json out = shot;
  if (!out.contains("source")) out["source"] = shot.source;
  return out;
}

}  // namespace

ordered_json package_manifest_json(const ProjectPackage& package) {
  ordered_json out = ordered_json::object();
  out["format"] = package.format;
  out["version"] = package.version;
  out["exported_at"] = package.exported_at;
  out["include_media"] = package.include_media;
  out["project"] = ordered_json(package.project);
  out["chapters"] = list_json(package.chapters);
  out["characters"] = list_json(package.characters);
  out["worldbuilding"] = list_json(package.worldbuilding);
  out["timeline"] = list_json(package.timeline);
  // Shots go through shot_json instead of list_json, which would lose a `source` of "ai".
  ordered_json shots = ordered_json::array();
  for (const StoryboardShot& shot : package.storyboard_shots) shots.push_back(shot_json(shot));
  out["storyboard_shots"] = std::move(shots);
  out["media_tasks"] = list_json(package.media_tasks);
  out["film_tasks"] = list_json(package.film_tasks);
  // From here on a list is written only when it holds something, so a reader must take a missing
  // key as an empty list.
  if (!package.shot_images.empty()) out["shot_images"] = list_json(package.shot_images);
  if (!package.products.empty()) out["products"] = list_json(package.products);
  if (!package.product_points.empty()) out["product_points"] = list_json(package.product_points);
  if (!package.compliance_ignores.empty()) out["compliance_ignores"] = list_json(package.compliance_ignores);
  if (!package.film_variants.empty()) out["film_variants"] = list_json(package.film_variants);
  return out;
}

Result<std::string> write_package_manifest(const ProjectPackage& package) {
  try {
    // dump throws on text that is not valid UTF-8, so one bad string in a record fails the whole
    // manifest.
    return package_manifest_json(package).dump(2);
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::json(error.what()));
  }
}

// "shots\1.png" gives "media/shots/1.png". The path is not trimmed, so outer spaces become part of
// the name.
std::string media_entry_name(std::string_view stored_path) {
  std::string name = "media/";
  name.append(stored_path);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Wrong types anywhere on the way give none instead of an exception. The mode is compared trimmed
// but case-sensitively: " file " counts, "File" does not.
std::optional<std::string> variant_bgm_file_path(const ordered_json& params) {
  if (!params.is_object()) return std::nullopt;
  const auto bgm = params.find("bgm");
  if (bgm == params.end() || !bgm->is_object()) return std::nullopt;
  const auto mode = bgm->find("mode");
  if (mode == bgm->end() || !mode->is_string() ||
      trim_unicode_whitespace(mode->get_ref<const std::string&>()) != "file")
    return std::nullopt;
  const auto path = bgm->find("path");
  if (path == bgm->end() || !path->is_string()) return std::nullopt;
  return non_empty_trimmed(path->get_ref<const std::string&>());
}

// Missing settings, and a null, blank or "inherit" mode, mean the project's music.
bool variant_uses_project_bgm(const ordered_json& params) {
  if (!params.is_object()) return true;
  const auto bgm = params.find("bgm");
  if (bgm == params.end() || !bgm->is_object()) return true;
  const auto mode = bgm->find("mode");
  if (mode == bgm->end() || mode->is_null()) return true;
  // A mode of another type, such as 5, does not inherit, and variant_bgm_file_path gives no file
  // for it either.
  if (!mode->is_string()) return false;
  const std::string_view trimmed = trim_unicode_whitespace(mode->get_ref<const std::string&>());
  return trimmed.empty() || trimmed == "inherit";
}

}  // namespace quarnelle
