# page_start_bench: the whole program's start (to its window mapped, and to the
# footer showing Online) and its idle memory, next to minimal_window, the
# smallest WebKitGTK window.
find_package(PkgConfig REQUIRED)
find_package(X11 REQUIRED)
pkg_check_modules(ZARN_BENCH_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
add_executable(minimal_window ${CMAKE_CURRENT_LIST_DIR}/minimal_window.cpp)
target_link_libraries(minimal_window PRIVATE PkgConfig::ZARN_BENCH_WEBKIT)
add_executable(page_start_bench ${CMAKE_CURRENT_LIST_DIR}/page_start_bench.cpp)
target_link_libraries(page_start_bench PRIVATE zarn-desktop-window zarn-testing zarn-shell-test-page GTest::gtest
  benchmark::benchmark X11::X11)
target_include_directories(page_start_bench PRIVATE ${PROJECT_SOURCE_DIR}/apps/desktop/core/tests)
target_compile_definitions(page_start_bench PRIVATE
  ZARN_WITH_DISPLAY="${PROJECT_SOURCE_DIR}/libs/shell/tests/with-display.sh"
  ZARN_STANDIN_ZARND_DIR="$<TARGET_FILE_DIR:zarnd>"
  ZARN_DESKTOP_PROGRAM="$<TARGET_FILE:zarn-desktop>"
  ZARN_MINIMAL_WINDOW="$<TARGET_FILE:minimal_window>"
  ZARN_TEST_ARTIFACTS="${PROJECT_BINARY_DIR}/test-artifacts")
add_dependencies(page_start_bench zarnd zarn zarn-desktop minimal_window claude-plugin-marketplace)
