#pragma once
// What a writer killed part-way leaves beside its target, and its removal.
//
// A file or folder that replaces `target` as a whole (ReplacementFile,
// ReplacementFolder) is written under the temporary name
// ".<target name>.<16 hex digits>.tmp" beside it, and its writer holds an
// exclusive lock (flock) on it until it is renamed into place or removed. A
// writer that was killed leaves the temporary entry behind, unlocked. The
// next writer of the same target removes such entries: only that name form,
// only regular files and real folders (never a link, never followed), only
// when no live writer holds the lock, and only when nothing changed in them
// for a few seconds (a writer between its last write and its rename has
// already let its lock go).
//
// Thread-safety: any thread; a live writer's entry is never removed.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace quarnelle {

// True when `name` is a temporary name of a writer of `target_name`.
bool is_temporary_name_of(std::string_view name, std::string_view target_name);

// Takes the lock a live writer holds on its temporary entry (`fd` open on
// it); false when the system refused it.
bool hold_as_live_writer(int fd);

// Removes the abandoned temporary entries of `target` (see above); never
// fails. Answers how many went.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& target);

}  // namespace quarnelle
