#pragma once
// What a writer killed part-way leaves beside its target, and its removal.
//
// A file or folder that replaces `target` as a whole (ReplacementFile,
// ReplacementFolder) is written under the temporary name
// ".<target name>.<16 hex digits>.tmp" beside it (a file only where the file
// system cannot make one without a name), and its writer holds an exclusive
// lock (flock) on it from its creation until it is renamed into place or
// removed. A writer that was killed leaves the temporary entry behind,
// unlocked. The next writer into the same folder removes such entries: only
// that name form, only regular files and real folders (never a link, never
// followed), and only when no live writer holds the lock.
//
// A writer takes its lock right after it created the entry; an entry removed
// in between is noticed (claim_as_live_writer) and the writer starts again
// under a new name.
//
// Thread-safety: any thread; a live writer's entry is never removed.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace quarnelle {

// True when `name` is a temporary name of a writer of `target_name`.
bool is_temporary_name_of(std::string_view name, std::string_view target_name);

// True when `name` is a temporary name of a writer of any target.
bool is_temporary_name(std::string_view name);

// Takes the lock a live writer holds on its temporary entry (`fd` open on
// it); false when the system refused it.
bool hold_as_live_writer(int fd);

// Takes that lock on the entry just created at `path` (`fd` open on it) and
// checks that `path` still names it: false when a clean-up took the entry
// first (the writer then makes a new one).
bool claim_as_live_writer(int fd, const std::filesystem::path& path);

// Removes the abandoned temporary entries of `target` (see above); never
// fails. Answers how many went.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& target);

// Removes the abandoned temporary entries of every target in `folder`.
std::size_t remove_abandoned_temporaries_in(const std::filesystem::path& folder);

}  // namespace quarnelle
