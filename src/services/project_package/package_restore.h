#pragma once
// Restoration of a read package as a new work: which records are restored,
// the media they need (copied before the database is touched), and the
// writing of every record with new ids in the caller's transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "database/connection.h"
#include "services/project_package/package_import.h"
#include "services/project_package/package_media.h"
#include "services/project_package/package_products.h"
#include "services/project_package/package_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// Which records arrive, from the package alone: shots of listed chapters,
// variants of listed chapters, film tasks of those chapters whose variant (if
// any) arrives; tasks and variants in ascending package id (equal ids by
// created_at).
struct PackageSelection {
  std::unordered_set<std::int64_t> chapter_ids;
  std::vector<bool> shot_kept;
  std::unordered_set<std::int64_t> kept_shot_ids;
  // Shot package id -> indices into shot_images, in list order.
  std::unordered_map<std::int64_t, std::vector<std::size_t>> candidate_groups;
  std::vector<std::size_t> media_task_order;
  std::vector<std::size_t> variant_order;
  std::vector<bool> variant_kept;
  std::unordered_set<std::int64_t> kept_variant_ids;
  std::vector<std::size_t> film_task_order;
  // The work's background music path, trimmed, when not blank.
  std::optional<std::string> project_bgm_path;
};
PackageSelection select_package_records(const ProjectPackage& package);

// File names (inside the import's folder) of the media each record gets.
struct PackageMediaPlan {
  std::optional<std::string> cover;
  std::optional<std::string> project_bgm;
  std::vector<std::optional<std::string>> character_refs;
  std::vector<std::optional<std::string>> shot_images;
  std::vector<std::vector<std::optional<std::string>>> shot_candidates;
  std::vector<std::optional<std::string>> media_results;
  std::vector<std::optional<std::string>> variant_own_bgm;
  std::vector<std::optional<std::string>> variant_project_bgm;
  std::vector<std::optional<std::string>> film_results;
};
// Extracts in record order: cover, the work's music, reference pictures,
// shot pictures with their candidates, media results, the variants' music,
// film results. Shot pictures, candidates and music are extracted once per
// distinct path.
Result<PackageMediaPlan> plan_package_media(const ProjectPackage& package, const PackageSelection& selection,
                                            MediaExtractor& extractor);

// Creates the work and writes every record on `connection` (the caller holds
// the lock, the transaction and, with products, the product write lock).
// Paths point into imported_media/<new id>/.
Result<PackageImportResult> restore_package_records(database::Connection& connection, const ProjectPackage& package,
                                                    const PackageSelection& selection, const PackageMediaPlan& plan,
                                                    const std::vector<PreparedProduct>& products,
                                                    std::vector<std::string> warnings);

}  // namespace quarnelle
