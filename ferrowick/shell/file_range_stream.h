#pragma once
// A GInputStream over part of an opened file, for the media scheme's answers.
//
// It reads the bytes first .. first + length - 1 of the file, piece by piece
// into the buffer each read is given (never the whole part in memory, so a
// range of any length costs the same little memory), and then ends. A file
// that ends before that (cut short while it is served) makes the read fail
// with G_IO_ERROR_PARTIAL_INPUT instead of ending early, so the response ends
// as failed and the page does not take a short body for the whole one.
//
// Reads are positioned (pread), so the stream needs no seek and leaves the
// descriptor's own position alone. Asynchronous reads run on GIO's worker
// threads (the default of GInputStream), never on the main loop.
//
// Thread-safety: as any GInputStream (one operation at a time).

#include <cstdint>

#include <gio/gio.h>

#include "shared/input_file.h"

namespace ferrowick::shell {

// A new stream (one reference, owned by the caller) that owns `file`.
GInputStream* new_file_range_stream(quarnelle::InputFile file, std::uint64_t first, std::uint64_t length);

}  // namespace ferrowick::shell
