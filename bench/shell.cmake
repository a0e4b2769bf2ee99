# shell_bench: an invoke round trip from the page through the isolation frame
# to a trivial handler and back, and events delivered per second in order.
# It runs itself under the shell's private display when none is given.
add_executable(shell_bench ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cpp)
target_link_libraries(shell_bench PRIVATE zarn-shell-test-page zarn-ipc benchmark::benchmark)
target_include_directories(shell_bench PRIVATE ${PROJECT_SOURCE_DIR}/libs/shell/tests/gui)
target_compile_definitions(shell_bench PRIVATE
  ZARN_WITH_DISPLAY="${PROJECT_SOURCE_DIR}/libs/shell/tests/with-display.sh")
