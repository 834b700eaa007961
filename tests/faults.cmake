# Fault and crash tests of the real program on a pseudo-terminal, and the
# self-test run under valgrind. Included from tests/CMakeLists.txt.
file(GLOB crash_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/crash_*.cc)
if(crash_sources)
  add_executable(e2e_crash_tests ${crash_sources})
  target_link_libraries(e2e_crash_tests PRIVATE hh_vterm_harness hh_storage hh_inventory hh_console
                        GTest::gtest_main)
  target_compile_definitions(e2e_crash_tests PRIVATE HH_PROGRAM="$<TARGET_FILE:hearthold>")
  add_dependencies(e2e_crash_tests hearthold)
  gtest_discover_tests(e2e_crash_tests DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                       PROPERTIES TIMEOUT 900)
endif()

# Valgrind cannot run a program built with AddressSanitizer.
find_program(VALGRIND_PROGRAM valgrind)
if(VALGRIND_PROGRAM AND NOT HH_SANITIZE)
  add_test(NAME valgrind_selftest
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/valgrind_selftest.sh ${VALGRIND_PROGRAM} $<TARGET_FILE:hearthold>)
endif()
