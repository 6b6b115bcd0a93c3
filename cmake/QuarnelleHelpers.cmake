include(GoogleTest)

# Collects the .cpp files under DIR (recursively) into OUT, leaving out any
# path that matches one of the EXCLUDE regular expressions.
function(quarnelle_collect_sources OUT DIR)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${DIR}/*.cpp ${DIR}/*.c)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "${pattern}")
  endforeach()
  set(${OUT} ${found} PARENT_SCOPE)
endfunction()

# One GoogleTest program per test folder, registered with CTest.
#   quarnelle_test_program(NAME test_shared DIR shared LIBS quarnelle_core
#                          [RESOURCE_LOCK port47620] [LABELS gui])
function(quarnelle_test_program)
  cmake_parse_arguments(ARG "" "NAME;DIR" "LIBS;RESOURCE_LOCK;LABELS;ENV" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${ARG_NAME} ${srcs})
  # Tests find their fixture files from the source tree, never through __FILE__
  # (a compiler cache may rewrite it to a relative path).
  target_compile_definitions(${ARG_NAME} PRIVATE QUARNELLE_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(props TIMEOUT 900)
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENV)
    list(APPEND props ENVIRONMENT "${ARG_ENV}")
  endif()
  # Listing a sanitized test program on a busy machine can take longer than
  # the default five seconds, and one slow listing would stop the whole run.
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})
endfunction()
