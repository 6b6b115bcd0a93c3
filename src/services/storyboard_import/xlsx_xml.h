#pragma once
// Streaming XML reading of one part of an xlsx archive (expat underneath):
// element starts and ends and character data are handed to a handler as the
// part is decompressed, so no part is held in memory whole.
//
// The parts come from outside: document type declarations (and with them
// entity definitions) are refused, and nesting is capped.
//
// Errors: plain text describing the problem, for the caller's message.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "services/storyboard_import/xlsx_archive.h"

namespace quarnelle::storyboard_import {

inline constexpr std::size_t kMaxXmlDepth = 64;

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `name` without its namespace prefix; `attributes` as expat gives them
  // (name, value, name, value, ..., null), names without prefix.
  virtual void start(std::string_view name, const char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view text) = 0;
  // A handler that finds the data wrong sets this; the reading stops.
  std::optional<std::string> failure;
};

// The value of attribute `name` (compared without namespace prefix), or none.
std::optional<std::string_view> xml_attribute(const char** attributes, std::string_view name);

// Reads entry `index` of the archive into the handler. The answer is the
// description of a failure (damaged data, malformed XML, a handler's own
// failure), or none.
std::optional<std::string> read_xml_entry(const XlsxArchive& archive, std::uint64_t index, XmlHandler& handler);

}  // namespace quarnelle::storyboard_import
