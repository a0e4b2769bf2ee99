# shell_bench: invoke round trips from the page through the isolation frame to
# trivial handlers and back, next to the floor of that design (a bare page
# whose frame seals each call with WebCrypto) and a bare page's reply; and
# events delivered in order at the highest pace. It runs itself under the
# shell's private display when none is given.
add_executable(shell_bench ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cpp)
target_link_libraries(shell_bench PRIVATE zarn-shell-test-page zarn-ipc benchmark::benchmark)
target_include_directories(shell_bench PRIVATE ${PROJECT_SOURCE_DIR}/libs/shell/tests/gui)
target_compile_definitions(shell_bench PRIVATE
  ZARN_WITH_DISPLAY="${PROJECT_SOURCE_DIR}/libs/shell/tests/with-display.sh")
