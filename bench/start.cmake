# start_bench: the daemon step and the connection supervisor until Online, with
# and without a daemon already running, next to the daemon's own start.
add_executable(start_bench ${CMAKE_CURRENT_LIST_DIR}/start_bench.cpp)
target_link_libraries(start_bench PRIVATE zarn-desktop-core zarn-testing benchmark::benchmark)
target_include_directories(start_bench PRIVATE ${PROJECT_SOURCE_DIR}/apps/desktop/core/tests)
add_dependencies(start_bench zarnd)
