#pragma once
// A one-pass ZIP archive writer on zlib with an exact entry layout: entries
// appear in the order they are started, each a local header, the data, and no
// data descriptor (the header's CRC and sizes are filled in when the entry
// ends); then the central directory and the end record. Names are stored as
// given (UTF-8, flagged as such when not ASCII), with the time of `create`
// (local time unless UTC is asked for),
// Unix permissions 0644, no extra fields and no comments.
//
// Limits: no ZIP64. An entry or an archive beyond 4 GiB, or more than 65,535
// entries, is refused with a Custom error; a name given twice is refused too.
//
// The archive is written to a file of no name in the destination's folder
// and put in its place by `finish` (shared/atomic_file.h): a writer that
// fails, is dropped or is killed before `finish` leaves an earlier file of
// that name as it was, and nothing else.
//
// Errors: file-system failures are Io errors with the system's message.
// Thread-safety: one writer belongs to one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

enum class ZipCompression { Stored, Deflate };
// Which clock the entries' modification times are read on.
enum class ZipTimestamps { Local, Utc };

class ZipWriter {
 public:
  // Starts the archive that `finish` puts at `path` (replacing a file there).
  static Result<ZipWriter> create(const std::filesystem::path& path, ZipTimestamps timestamps = ZipTimestamps::Local);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // Ends the entry being written, if any, and starts the entry `name`.
  Status start_entry(std::string_view name, ZipCompression compression = ZipCompression::Deflate);
  // Appends bytes to the current entry (an error when no entry was started).
  Status write(std::string_view bytes);
  // Ends the last entry, writes the central directory and puts the file in place.
  Status finish();

 private:
  struct Impl;
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarnelle
