# Turns a text file into a C++ source that holds its bytes, so that data the
# program ships (tool catalogue, instructions) is compiled in and cannot go
# missing at run time.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P embed_text.cmake
# The source defines `std::string_view SYMBOL()` in namespace quarnelle::mcp.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n"
"#include <string_view>\n\n"
"namespace quarnelle::mcp {\n"
"namespace {\n"
"constexpr char kBytes[] = {\n    ${bytes}'\\0'};\n"
"}  // namespace\n\n"
"std::string_view ${SYMBOL}() { return {kBytes, sizeof(kBytes) - 1}; }\n\n"
"}  // namespace quarnelle::mcp\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
