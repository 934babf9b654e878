# The kinds of target the kit is made of. Each folder's CMakeLists.txt says
# what it builds with these, and nothing more.

# One of the kit's programs: a thin main over its library <name>_lib.
function(kit_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${name}_lib kit_options)
  install(TARGETS ${name} RUNTIME DESTINATION .)
endfunction()

# A unit test program of GoogleTest cases, built only with KIT_TESTS:
#   kit_unit_test(<name> <source>... LIBS <library>...)
# It links the test support (temporary folders, file helpers) and gtest_main;
# ctest sees each case on its own.
function(kit_unit_test name)
  if(NOT KIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} kit_testsupport GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
endfunction()
