#pragma once
// Writing and reading the whole of a test's files.

#include <filesystem>
#include <string>
#include <string_view>

namespace quarnelle::testing {

// Writes the file, creating its folder.
void write_fixture_file(const std::filesystem::path& file, std::string_view bytes);

// The file's bytes; empty when it cannot be read.
std::string read_fixture_file(const std::filesystem::path& file);

}  // namespace quarnelle::testing
