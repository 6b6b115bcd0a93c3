#pragma once
// Texts compiled into the program from the data files beside this header.

#include <string_view>

namespace quarnelle::embedded {

// catalogue/tools.json: the argument records and the 87 tool definitions.
std::string_view tool_catalogue_json();

// catalogue/instructions.md: the instructions text answered at initialisation.
std::string_view instructions_text();

}  // namespace quarnelle::embedded
