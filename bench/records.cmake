# records_bench: the domain's records read and written, next to simdjson (when
# found: libsimdjson-dev) and nlohmann::json filling the same records, and
# serde_json in a program of its own (serde_peer.cmake).
find_package(simdjson QUIET)
add_executable(records_bench ${CMAKE_CURRENT_LIST_DIR}/records_bench.cpp)
target_link_libraries(records_bench PRIVATE zarn-domain benchmark::benchmark nlohmann_json::nlohmann_json)
if(simdjson_FOUND)
  target_link_libraries(records_bench PRIVATE simdjson::simdjson)
  target_compile_definitions(records_bench PRIVATE ZARN_BENCH_SIMDJSON=1)
else()
  target_compile_definitions(records_bench PRIVATE ZARN_BENCH_SIMDJSON=0)
endif()
