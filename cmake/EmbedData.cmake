# Compiles data files into a target as read-only byte arrays.
#
#   quarnelle_embed_files(TARGET quarnelle_core
#     FILES services/compliance/data/builtin_lexicon.json=builtin_lexicon_json ...)
#
# Each FILES item is "<path relative to the calling folder, or absolute (a file
# generated at build time)>=<function name>"; the
# target gains a generated .cpp defining
#   std::string_view quarnelle::embedded::<function name>();
# which returns the file's bytes exactly. The generation runs at build time, so
# editing a data file rebuilds only its array. Callers declare the functions in a
# header of their own.
#
# Script mode (used by the build step): cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=...
#   -P EmbedData.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the array into lines of 32 bytes so compilers and diffs stay comfortable.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n  " bytes "${bytes}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT} at build time; do not edit.\n"
    "#include <string_view>\n\n"
    "namespace quarnelle::embedded {\n"
    "namespace {\n"
    "// One trailing zero keeps the array non-empty for an empty file.\n"
    "const unsigned char k_bytes[] = {\n  ${bytes}0x00};\n"
    "}  // namespace\n\n"
    "std::string_view ${SYMBOL}() {\n"
    "  return {reinterpret_cast<const char*>(k_bytes), ${byte_count}};\n"
    "}\n\n"
    "}  // namespace quarnelle::embedded\n")
  configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(QUARNELLE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quarnelle_embed_files)
  cmake_parse_arguments(ARG "" "TARGET" "FILES" ${ARGN})
  foreach(item IN LISTS ARG_FILES)
    if(NOT item MATCHES "^(.+)=([A-Za-z_][A-Za-z0-9_]*)$")
      message(FATAL_ERROR "quarnelle_embed_files: expected <path>=<function>, got '${item}'")
    endif()
    set(input ${CMAKE_MATCH_1})
    if(NOT IS_ABSOLUTE "${input}")
      set(input ${CMAKE_CURRENT_SOURCE_DIR}/${input})
    endif()
    set(symbol ${CMAKE_MATCH_2})
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
              -P ${QUARNELLE_EMBED_SCRIPT}
      DEPENDS ${input} ${QUARNELLE_EMBED_SCRIPT}
      COMMENT "Embedding ${input}"
      VERBATIM)
    target_sources(${ARG_TARGET} PRIVATE ${output})
  endforeach()
endfunction()
