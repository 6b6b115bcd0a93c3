/*
 * Reads a project package, checks it, unpacks its media and restores its records as a new work.
 * The media plan runs twice over the same selection, first as a dry run against the size limits
 * and then into a staging folder. The records follow in one transaction, within which the staging
 * folder is renamed to the new work's id before the commit. Until the commit has succeeded,
 * MediaFolderGuard removes the media folder on each early return, so files and records stand or
 * fall together.
 */
#include "services/project_package/package_import.h"

#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "database/transaction.h"
#include "services/project_package/manifest_reader.h"
#include "services/project_package/package_archive.h"
#include "services/project_package/package_media.h"
#include "services/project_package/package_products.h"
#include "services/project_package/package_restore.h"
#include "services/project_package/package_texts.h"
#include "services/project_package/unfinished_imports.h"
#include "shared/atomic_file.h"
#include "shared/os_error.h"
#include "shared/random.h"
#include "shared/record_json.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

// Removes the folder of an import's media unless the import succeeded.
class MediaFolderGuard {
 public:
  explicit MediaFolderGuard(fs::path folder) : folder_(std::move(folder)) {}
  // Not copyable, since the copy's destructor would delete a folder the other guard was told to
  // keep.
  MediaFolderGuard(const MediaFolderGuard&) = delete;
  MediaFolderGuard& operator=(const MediaFolderGuard&) = delete;
  ~MediaFolderGuard() {
    if (folder_.empty()) return;
    // A destructor must not throw, so a failed removal is dropped and the import's own error stays
    // the one reported.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // To be called straight after the rename; otherwise the guard would look for the old name and
  // leave the renamed folder behind.
  void moved_to(fs::path folder) { folder_ = std::move(folder); }
  void keep() { folder_.clear(); }

 private:
  fs::path folder_;
};

AppError oversized_manifest(std::string_view how, std::uint64_t limit) {
  return AppError::invalid_input(
      fmt::format("工程包 manifest.json {}，超过上限 {}，已拒绝导入", how, size_text(limit)));
}

// Reads and checks the manifest: declared size, actual size, strict reading
// and the format.
Result<ProjectPackage> read_manifest(const PackageArchive& archive, std::uint64_t limit) {
  const auto entry = archive.find(kManifestEntryName);
  std::optional<PackageEntryReader> reader;
  if (entry) reader = archive.open_entry(*entry);
  // A manifest that is absent and one that cannot be opened get the same answer.
  if (!reader) return fail(AppError::invalid_input("不是有效的工程包（缺 manifest.json）"));
  // Refused on the declared size before anything is decompressed.
  if (entry->declared_size > limit)
    return fail(oversized_manifest(fmt::format("声明解压后 {}", size_text(entry->declared_size)), limit));
  if (entry->held_size > limit) return fail(oversized_manifest("实际解压后", limit));

  std::uint64_t passed = 0;
  bool oversized = false;
  // Hands the parser at most `limit` bytes. Once they have passed, one more byte is tried to tell
  // a manifest that ends exactly there from a longer one. With a limit of 10 and 12 bytes of
  // content, the parser gets 10, the probe finds the 11th, `oversized` is set and the parser is
  // told the input has ended.
  auto read_block = [&](char* buffer, std::size_t capacity) -> Result<std::size_t> {
    if (passed >= limit) {
      char one = 0;
      QN_TRY(std::size_t more, reader->read(&one, 1));
      if (more > 0) oversized = true;
      return std::size_t{0};
    }
    // With a limit of 10000, 8192 bytes passed and a capacity of 4096, this asks for 1808.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, limit - passed));
    QN_TRY(std::size_t got, reader->read(buffer, want));
    passed += got;
    return got;
  };
  auto package = read_package_manifest(read_block);
  // Tested before the parse result: text cut off at the limit usually fails to parse, and that
  // message would hide the real reason.
  if (oversized) return fail(oversized_manifest("实际解压后", limit));
  if (!package) return fail(AppError::invalid_input(fmt::format("工程包 manifest 解析失败: {}", package.error().text)));
  if (package->format != kPackageFormat) return fail(AppError::invalid_input("不是 Quarnelle 工程包"));
  return package;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const PackageImportResult& result) { write_record_json(out, result); }

Result<PackageImportResult> import_project_package(AppState& state, const fs::path& data_dir,
                                                   const std::string& source) {
  return import_project_package_within(state, data_dir, source, PackageImportLimits{});
}

namespace {

Result<PackageImportResult> import_package(AppState& state, const fs::path& data_dir, const std::string& source,
                                           const PackageImportLimits& limits) {
  // Checking: nothing is written until every check has passed.
  QN_CHECK(check_path_has_no_nul(source));
  QN_TRY(PackageArchive archive, PackageArchive::open(source));
  QN_TRY(ProjectPackage package, read_manifest(archive, limits.manifest_bytes));
  ImportWarnings warnings;
  QN_TRY(std::vector<PreparedProduct> products, prepare_package_products(package, warnings));
  std::vector<std::string> warning_list = warnings.finish();
  // Asked before any media is unpacked, so a refusal here costs no disk work.
  if (!products.empty()) QN_CHECK(state.db.with_lock(check_product_library_room, products.size()));
  const PackageSelection selection = select_package_records(package);
  {
    // The dry run has a budget of its own, so that what it counts is not charged again to the real
    // extraction.
    MediaBudget declared{0, 0, limits.media_file_bytes, limits.media_total_bytes};
    MediaExtractor sizes(archive, data_dir, {}, declared, /*dry_run=*/true);
    QN_CHECK(plan_package_media(package, selection, sizes));
  }

  // Media first, into a staging folder of this import, without any lock.
  QN_TRY(std::string suffix, random_hex(8));
  const std::string staging_name = fmt::format("{}{}", kImportStagingPrefix, suffix);
  const fs::path media_root = data_dir / kImportedMediaFolder;
  const fs::path staging = media_root / staging_name;
  // Declared first so that it goes last, after the folder it names.
  std::optional<ImportMarker> marker;
  // Set up before the extraction, so that a failure halfway through also removes the files already
  // written.
  MediaFolderGuard media_folder(staging);
  MediaBudget budget{0, 0, limits.media_file_bytes, limits.media_total_bytes};
  MediaExtractor extractor(archive, data_dir, fmt::format("{}/{}", kImportedMediaFolder, staging_name), budget);
  QN_TRY(PackageMediaPlan plan, plan_package_media(package, selection, extractor));

  // Then every record in one transaction; the staging folder takes the new
  // work's id just before the commit, once a marker names it as this
  // import's. A folder already of that name belongs to no work of this
  // database (its media came with a data folder newer than the database): it
  // is moved aside, never deleted.
  std::unique_lock<std::mutex> product_lock;
  // Taken before the database lock and held until this function returns, so it covers the commit
  // too. Code that needs both locks must take them in this order, or the two can deadlock.
  if (!products.empty()) product_lock = lock_product_writes(state);
  QN_TRY(PackageImportResult result, state.db.with_lock([&](database::Connection& c) -> Result<PackageImportResult> {
    QN_TRY(auto transaction, database::Transaction::begin(c, database::TransactionBehavior::Immediate));
    QN_TRY(PackageImportResult restored,
           restore_package_records(c, package, selection, plan, products, std::move(warning_list)));
    restored.media = static_cast<std::int64_t>(budget.files);
    std::error_code error;
    // No staging folder means that no media was unpacked, and then neither marker nor rename is
    // needed.
    if (fs::exists(staging, error)) {
      const std::string work_folder = std::to_string(restored.project_id);
      const fs::path final_folder = media_root / work_folder;
      // symlink_status does not follow links, so a dangling link under that name counts as taken
      // as well.
      if (fs::exists(fs::symlink_status(final_folder, error)))
        QN_CHECK(move_unclaimed_media_aside(media_root, work_folder));
      QN_TRY(ImportMarker written, ImportMarker::write(media_root, suffix, restored.project_id));
      // Moved out of the lambda so that, on a failure, the marker outlives the guard's removal of
      // the folder.
      marker.emplace(std::move(written));
      fs::rename(staging, final_folder, error);
      if (error) return fail(io_error_from_code(error));
      media_folder.moved_to(final_folder);
      QN_CHECK(marker->reached_commit());
    }
    // If the commit fails, the guard already knows the final name and removes that folder.
    QN_CHECK(transaction.commit());
    return restored;
  }));
  // Reached only after a successful commit, as QN_TRY returns on each earlier failure.
  media_folder.keep();
  return result;
}

}  // namespace

Result<PackageImportResult> import_project_package_within(AppState& state, const fs::path& data_dir,
                                                          const std::string& source,
                                                          const PackageImportLimits& limits) {
  auto imported = import_package(state, data_dir, source, limits);
  if (imported) return imported;
  // The text says that written files were cleaned up, which rests on the guard having run before
  // import_package returned.
  return fail(
      explain_disk_full(std::move(imported).error(),
                        "工程包没有导入（已有的作品保持原样，已写出的文件已清理）：请清理磁盘、腾出空间后重新导入"));
}

}  // namespace quarnelle
