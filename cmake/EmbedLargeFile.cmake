# Embeds one large binary file into a target without turning it into source
# text: a generated .cpp pulls the bytes in with the assembler's .incbin and
# carries the file's SHA-256, so a changed file changes the source (and any
# compiler cache sees it).
#
#   quarnelle_embed_large_file(TARGET quarnelle_core FILE <generated file>
#     SYMBOL subtitle_font DEPENDS <the command's output>)
#
# defines, in namespace quarnelle::embedded,
#   std::string_view <SYMBOL>_bytes();
#   std::string_view <SYMBOL>_sha256();   // 64 lower-case hex digits
#
# Script mode (the build step): cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P EmbedLargeFile.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  file(SHA256 "${INPUT}" digest)
  file(SIZE "${INPUT}" size)
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT} at build time; do not edit.\n"
    "// SHA-256 ${digest}, ${size} bytes.\n"
    "#include <string_view>\n\n"
    "asm(\".section .rodata\\n\"\n"
    "    \".balign 16\\n\"\n"
    "    \"qn_embedded_${SYMBOL}_begin:\\n\"\n"
    "    \".incbin \\\"${INPUT}\\\"\\n\"\n"
    "    \"qn_embedded_${SYMBOL}_end:\\n\"\n"
    "    \".previous\\n\");\n\n"
    "extern \"C\" const char qn_embedded_${SYMBOL}_begin[] __asm__(\"qn_embedded_${SYMBOL}_begin\");\n"
    "extern \"C\" const char qn_embedded_${SYMBOL}_end[] __asm__(\"qn_embedded_${SYMBOL}_end\");\n\n"
    "namespace quarnelle::embedded {\n\n"
    "std::string_view ${SYMBOL}_bytes() {\n"
    "  return {qn_embedded_${SYMBOL}_begin, static_cast<std::size_t>(qn_embedded_${SYMBOL}_end - qn_embedded_${SYMBOL}_begin)};\n"
    "}\n\n"
    "std::string_view ${SYMBOL}_sha256() { return \"${digest}\"; }\n\n"
    "}  // namespace quarnelle::embedded\n")
  configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(QUARNELLE_EMBED_LARGE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quarnelle_embed_large_file)
  cmake_parse_arguments(ARG "" "TARGET;FILE;SYMBOL" "DEPENDS" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_SYMBOL}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_FILE} -DOUTPUT=${output} -DSYMBOL=${ARG_SYMBOL}
            -P ${QUARNELLE_EMBED_LARGE_SCRIPT}
    DEPENDS ${ARG_FILE} ${ARG_DEPENDS} ${QUARNELLE_EMBED_LARGE_SCRIPT}
    COMMENT "Embedding ${ARG_FILE}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${output})
endfunction()
