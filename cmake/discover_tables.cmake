# Run at build time by zarn_discover_tests: lists the tests of PROGRAM and
# writes OUTPUT, which adds ctest tests to the list named LIST. A process per
# case would start the program as often as there are rows; under the
# sanitizers that start costs more than most cases. So a parameterised test
# becomes one ctest test per table (every case of one TEST_P in one process).
# With GROUP, every other test too runs in a process per suite, named
# `program:Suite`, except the suites in ALONE (separated by |), whose tests
# each keep a process of their own.
#   -DPROGRAM=... -DOUTPUT=... -DLIST=... -DWORKING_DIRECTORY=... -DPROPERTIES_FILE=...
#   [-DGROUP=ON -DALONE=Suite|Suite...]
cmake_minimum_required(VERSION 3.25)
if(GROUP)
  set(listed "*")
else()
  set(listed "*/*")
endif()
execute_process(COMMAND ${PROGRAM} --gtest_list_tests --gtest_filter=${listed}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}): ${errors}")
endif()
file(READ ${PROPERTIES_FILE} properties)
string(REPLACE "|" ";" alone "${ALONE}")
get_filename_component(program_name "${PROGRAM}" NAME)

string(REPLACE "\n" ";" lines "${listing}")
set(tables "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(([^ ]+)\\.)( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(suite_name "${CMAKE_MATCH_2}")
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    set(test "${CMAKE_MATCH_1}")
    # Prefix/Suite.Test/row: the table is Prefix/Suite.Test. A typed test's
    # instance (Suite/0.Test) has no row and stays a test of its own.
    if(test MATCHES "^(.+)/[^/]+$")
      set(name "${suite}${CMAKE_MATCH_1}")
      set(filter "${name}/*")
    elseif(GROUP AND NOT suite_name IN_LIST alone)
      set(name "${program_name}:${suite_name}")
      set(filter "${suite}*")
    else()
      set(name "${suite}${test}")
      set(filter "${name}")
    endif()
    if(NOT name IN_LIST tables)
      list(APPEND tables "${name}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] ${properties})\n"
        "list(APPEND [==[${LIST}]==] [==[${name}]==])\n")
    endif()
  endif()
endforeach()
file(WRITE ${OUTPUT} "${script}")
