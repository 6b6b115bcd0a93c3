# Installs the pinned MCP SDK and Ajv (package-lock.json) into DIR with
# `npm ci`, unless DIR already holds exactly that lock's packages.
#   cmake -DNPM=<npm> -DDIR=<dir> -P install_client.cmake
file(SHA256 "${DIR}/package-lock.json" wanted)
set(stamp "${DIR}/node_modules/.quarnelle-lock-sha256")
if(EXISTS "${stamp}")
  file(READ "${stamp}" installed)
  if(installed STREQUAL wanted)
    message(STATUS "MCP client packages already installed")
    return()
  endif()
endif()
execute_process(
  COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed (${result})")
endif()
file(WRITE "${stamp}" "${wanted}")
