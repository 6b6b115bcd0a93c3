#pragma once
// Letter case of the program's own ASCII names.

#include <string>
#include <string_view>

namespace quarnelle {

// "project_id" -> "projectId": each '_' dropped and the letter after it
// raised to upper case (ASCII only).
std::string camel_case(std::string_view snake_case);

}  // namespace quarnelle
