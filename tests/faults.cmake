# Fault and crash tests of the real program on a pseudo-terminal, and the
# self-test run under valgrind. Included from tests/CMakeLists.txt.
# The preload library that puts the real program where a disk and its
# neighbours put it: a book replaced while a save flushes, no exchange of
# names, a kill right after one.
add_library(hh_disk_shim SHARED disk_shim.cc)
target_link_libraries(hh_disk_shim PRIVATE dl)

add_executable(e2e_crash_tests
  crash_files_test.cc
  crash_group_folder_test.cc
  journey_shared_book_test.cc
  crash_hostile_text_test.cc
  crash_kill_test.cc
  crash_neighbour_test.cc
  crash_second_window_test.cc
  crash_shared_book_test.cc
  crash_signal_test.cc)
target_link_libraries(e2e_crash_tests PRIVATE hh_vterm_harness hh_storage hh_fault_seam hh_inventory hh_console
                      GTest::gtest_main)
hh_test_code(e2e_crash_tests)
target_compile_definitions(e2e_crash_tests PRIVATE HH_PROGRAM="$<TARGET_FILE:hearthold>"
                           HH_DISK_SHIM="$<TARGET_FILE:hh_disk_shim>")
add_dependencies(e2e_crash_tests hearthold hh_disk_shim)
hh_e2e_tests(e2e_crash_tests TIMEOUT 900)

# Valgrind cannot run a program built with AddressSanitizer.
if(NOT HH_SANITIZE)
  find_program(VALGRIND_PROGRAM valgrind REQUIRED)
  add_test(NAME valgrind_selftest
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/valgrind_selftest.sh ${VALGRIND_PROGRAM} $<TARGET_FILE:hearthold>)
endif()
