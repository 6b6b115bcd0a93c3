#pragma once
// A TOML document seen as its statements, in file order, with their byte
// ranges: table headers, key/value pairs (values may span lines: multi-line
// strings and arrays) and the other lines (blank or comment). Edits replace,
// remove or insert whole statements and leave every other byte as it was.
//
// The scanner expects a document that a TOML parser has accepted; it makes
// no checks of its own.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::client_integration {

struct TomlStatement {
  enum class Kind { Header, KeyValue, Other };
  Kind kind = Kind::Other;
  // [begin, end) in the text; `end` is past the line break (or the end).
  std::size_t begin = 0;
  std::size_t end = 0;
  // Header: the table's key path. KeyValue: the full path (header + key).
  std::vector<std::string> path;
  // Header of an array of tables ([[...]]).
  bool array_header = false;
};

std::vector<TomlStatement> scan_toml_statements(std::string_view text);

// True when `path` starts with `prefix`.
bool toml_path_starts_with(const std::vector<std::string>& path, const std::vector<std::string>& prefix);

// A TOML basic string literal of `text`.
std::string toml_quoted(std::string_view text);

// A key as written in a dotted key: bare when it can be, else quoted.
std::string toml_key(std::string_view key);

}  // namespace quarnelle::client_integration
