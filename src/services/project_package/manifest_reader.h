#pragma once
// The strict reader of a package manifest: the bytes of `manifest.json` are
// parsed as they arrive (pulled block by block from `read_block`) and turned
// straight into the typed records of `ProjectPackage`, without holding the
// text.
//
// Rules, for every record: a JSON object whose known keys are read by their
// kind as soon as they are met (integers only without fraction or exponent and
// within range, texts only as strings, `null` only for optional values);
// unknown keys are skipped with their whole value; a known key given twice is
// refused; at the closing brace the first missing required key is reported.
// Storyboard shots are first read as plain JSON values (a repeated key keeps
// its last value; a shot without `source`, or with `source` null, gets
// "legacy") and then read as records. Strict JSON: no comments, no trailing
// commas, no byte order mark, nothing but white space after the value, at
// most 256 levels of nesting, no number longer than 4096 characters, no
// string or key longer than 33,554,432 bytes (32 MiB) as written. Memory does
// not grow with runs of white space or with a long number, and a string is
// stopped at its bound, so a broken token of any length costs a few times the
// bound at most.
//
// Failures are Json errors whose text names the key or the value concerned,
// followed by " at line L column C" (the place reading stopped; for a shot,
// the end of the shot list).
//
// Thread-safety: pure apart from `read_block`.

#include <cstddef>
#include <functional>
#include <string_view>

#include "services/project_package/package_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// Fills `buffer` with up to `capacity` bytes; 0 at the end of the input.
using ManifestBlockReader = std::function<Result<std::size_t>(char* buffer, std::size_t capacity)>;

Result<ProjectPackage> read_package_manifest(const ManifestBlockReader& read_block);

// The same over text held in memory.
Result<ProjectPackage> read_package_manifest_text(std::string_view text);

}  // namespace quarnelle
