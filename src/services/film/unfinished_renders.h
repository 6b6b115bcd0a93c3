#pragma once
// Repairs of the film renders an earlier run left unfinished: variant renders
// and chapter films that were pending or running when the program ended are
// marked failed (no render runs before set-up ends, so every such row is a
// leftover), and the work folders and half-written variant films they left
// and chapter films are removed (folder and file names in
// film_file_names.h; a film is the unfinished work of the task its name
// carries). Run at start-up, before any
// render can start, on a connection the caller owns alone or holds the lock
// of.
//
// Nothing here fails: unreadable folders, load errors and failed removals are
// skipped silently; a failed UPDATE is logged as a warning. Symbolic links
// and paths outside their folder are never followed or removed.

#include <cstdint>
#include <filesystem>

#include "database/connection.h"

namespace quarnelle {

// The error of a chapter film the program ended during.
inline constexpr const char* kChapterFilmEndedText = "程序在合成途中退出，这次成片没有完成，请重新合成";

struct UnfinishedRenderRepairs {
  std::uint64_t failed_variant_tasks = 0;
  std::uint64_t failed_chapter_films = 0;
  std::uint64_t removed_work_folders = 0;
  std::uint64_t removed_films = 0;
};

// The four repairs in order, with their log lines (target "quarnelle_lib").
UnfinishedRenderRepairs repair_unfinished_renders(database::Connection& connection,
                                                  const std::filesystem::path& data_dir);

// The steps one by one. Each answers how many rows or files it changed.
std::uint64_t fail_unfinished_variant_tasks(database::Connection& connection);
std::uint64_t fail_unfinished_chapter_films(database::Connection& connection);
std::uint64_t remove_leftover_work_folders(database::Connection& connection, const std::filesystem::path& data_dir);
std::uint64_t remove_half_written_variant_films(database::Connection& connection,
                                                const std::filesystem::path& data_dir);
std::uint64_t remove_half_written_chapter_films(database::Connection& connection,
                                                const std::filesystem::path& data_dir);

}  // namespace quarnelle
