#pragma once
// Texts compiled into the program from the data files beside this header.

#include <string_view>

namespace quarnelle::embedded {

// The tool catalogue written at build time from catalogue/tools.json (the
// argument records and the tool definitions) and the RPC host's tool table
// (each tool's hints for clients).
std::string_view tool_catalogue_json();

// catalogue/instructions.md: the instructions text answered at initialisation.
std::string_view instructions_text();

}  // namespace quarnelle::embedded
