# Run at build time by zarn_discover_tests: lists the parameterised tests of
# PROGRAM and writes OUTPUT, which adds one ctest test per table (every case
# of one TEST_P in one process) to the list named LIST. A process per case
# would start the program as often as there are rows; under the sanitizers
# that start costs more than most cases.
#   -DPROGRAM=... -DOUTPUT=... -DLIST=... -DWORKING_DIRECTORY=... -DPROPERTIES_FILE=...
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${PROGRAM} --gtest_list_tests --gtest_filter=*/*
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}): ${errors}")
endif()
file(READ ${PROPERTIES_FILE} properties)

string(REPLACE "\n" ";" lines "${listing}")
set(tables "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+\\.)( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    set(test "${CMAKE_MATCH_1}")
    # Prefix/Suite.Test/row: the table is Prefix/Suite.Test. A typed test's
    # instance (Suite/0.Test) has no row and stays a test of its own.
    if(test MATCHES "^(.+)/[^/]+$")
      set(name "${suite}${CMAKE_MATCH_1}")
      set(filter "${name}/*")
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
