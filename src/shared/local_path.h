#pragma once
// Checks for paths of files on the user's machine that arrive as arguments
// from outside (RPC tools called by an AI client): plain absolute local paths
// only, no network share or device (Windows forms are refused on Linux too),
// no endless chain of symbolic links, and file names that every common file
// system accepts. Every refusal is a sentence that begins with the argument's
// name.
//
// Thread-safety: pure functions apart from reading file metadata and link
// targets; nothing is changed on disk.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarnelle {

struct LocalPathRefusal {
  // Denied: the path reaches a network share or a device. Invalid: any other
  // refusal.
  enum class Kind { Denied, Invalid };
  Kind kind = Kind::Invalid;
  std::string message;
};

template <class T>
using LocalPathResult = std::expected<T, LocalPathRefusal>;

// White space trimmed, then all leading and trailing double quotes, then white
// space again.
std::string clean_local_path_arg(std::string_view raw);

// The cleaned path, with "/" read as "\", starts with "\\" or "\??\" (this
// covers \\, //, \\?\, \\.\ and \??\).
bool is_unc_or_device_path(std::string_view path);

// The cleaned argument when it is an absolute local path ("/..."): missing,
// network or device forms, a colon other than a drive letter's, and relative
// or drive-letter forms are refused.
LocalPathResult<std::string> require_local_abs_path(std::string_view value, std::string_view arg_name);

// Follows the symbolic links along `path` (at most 32 in a chain): refused
// when one points to a network location, or when the chain does not end. A
// component that does not exist, or a link that cannot be read, ends the
// check with acceptance (the caller's open reports the real error).
LocalPathResult<void> check_symlink_chain(const std::filesystem::path& path, std::string_view arg_name);

// "." components dropped; ".." removes the name before it, or stays when there
// is no name to remove.
std::filesystem::path normalize_path_lexically(const std::filesystem::path& path);

// Without a leading "\\?\" or "\??\" when a drive letter and ":" follow.
std::string display_local_path(std::string_view path);

// True for a name that must not be created: empty, ending with "." or a blank,
// holding a control character or one of < > " | ? *, or a reserved device name
// as stem (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case, any extension).
bool is_unsafe_file_name(std::string_view name);

}  // namespace quarnelle
