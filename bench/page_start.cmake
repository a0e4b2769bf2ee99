# page_start_bench: the whole program in its window until the footer shows
# Online, with and without a daemon already running.
add_executable(page_start_bench ${CMAKE_CURRENT_LIST_DIR}/page_start_bench.cpp)
target_link_libraries(page_start_bench PRIVATE zarn-desktop-window zarn-testing zarn-shell-test-page GTest::gtest
  benchmark::benchmark)
target_include_directories(page_start_bench PRIVATE ${PROJECT_SOURCE_DIR}/apps/desktop/core/tests)
target_compile_definitions(page_start_bench PRIVATE
  ZARN_WITH_DISPLAY="${PROJECT_SOURCE_DIR}/libs/shell/tests/with-display.sh"
  ZARN_STANDIN_ZARND_DIR="$<TARGET_FILE_DIR:zarnd>"
  ZARN_TEST_ARTIFACTS="${PROJECT_BINARY_DIR}/test-artifacts")
add_dependencies(page_start_bench zarnd zarn claude-plugin-marketplace)
