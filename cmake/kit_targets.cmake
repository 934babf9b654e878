# The kinds of target the kit is made of. Each folder's CMakeLists.txt says
# what it builds with these, and nothing more.

include(GNUInstallDirs)

# Where `cmake --install` puts the programs: bin/ under the prefix; in the
# Windows zip, at its top beside USAGE.txt.
if(WIN32)
  set(KIT_INSTALL_BINDIR .)
else()
  set(KIT_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
endif()

# One of the kit's programs: a thin main over its library <name>_lib. Where
# the build can run it, its manual page is written from its --help text
# (cmake/help_to_man.cmake) and installed in share/man/man1.
function(kit_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${name}_lib kit_options)
  install(TARGETS ${name} RUNTIME DESTINATION ${KIT_INSTALL_BINDIR})
  if(WIN32 OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  set(script ${PROJECT_SOURCE_DIR}/cmake/help_to_man.cmake)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DPAGE=${page} -DVERSION=${PROJECT_VERSION} -P ${script}
    DEPENDS ${name} ${script}
    COMMENT "Writing the manual page ${name}.1 from ${name} --help" VERBATIM)
  add_custom_target(${name}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
