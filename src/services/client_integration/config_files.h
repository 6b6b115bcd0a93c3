#pragma once
// Reading and replacing the AI clients' configuration files. A replaced file
// keeps a copy of the first content ever seen (NAME.quarnelle.orig) and of
// the content it last replaced (NAME.quarnelle.bak); the new content goes
// through NAME.quarnelle.tmp and a rename. Files this program creates, and
// their side files, are owner-only (they hold an access token), and so is a
// file that a token is written into although it existed with a wider mode.
//
// The side files lie in folders that others may fill (a cloned project holds
// whatever names its authors chose), so none is ever written through a link
// or in place of something that is not this program's: each is created
// exclusively, a copy goes in whole through a temporary file and a rename
// (whole or absent, also on a full disk), and a name already held by anything
// but a regular file of this user (a link, even a dangling one, a folder, a
// FIFO, another user's file) refuses the edit with an input/output error that
// names it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"

namespace quarnelle::client_integration {

// The largest configuration file read: the clients' real files are a few MB
// at most; a larger one, or a pseudo-file without end, is refused at this
// size instead of filling the memory.
inline constexpr std::uint64_t kClientConfigReadLimit = std::uint64_t{64} << 20;  // 64 MiB

// The file's UTF-8 text, or none when it does not exist. Any other failure
// is Io: invalid UTF-8, and anything but a regular file within
// kClientConfigReadLimit (a FIFO is refused, never waited on).
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& file);

// The file as JSON in its key order, every number kept as its text (see
// json_config_text.h); a missing or blank file is {}. A parse failure is the
// Json error with the strict reader's text.
Result<nlohmann::ordered_json> read_json_config(const std::filesystem::path& file);

// What mode the replaced file gets.
enum class ConfigFileMode {
  Kept,       // the mode the file had (0600 for a new file)
  OwnerOnly,  // 0600 whatever it had: the text holds an access token
};

// Replaces the file (a link's final target) as described above; when the
// rename fails the text is written in place after a warning.
Status write_config_file_safely(const std::filesystem::path& file, const std::string& text,
                                ConfigFileMode mode = ConfigFileMode::Kept);

}  // namespace quarnelle::client_integration
