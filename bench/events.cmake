# Decoding the daemon's event stream and writing each event in the page form.
add_executable(events_bench ${CMAKE_CURRENT_LIST_DIR}/events_bench.cpp)
target_link_libraries(events_bench PRIVATE zarn-domain benchmark::benchmark)
