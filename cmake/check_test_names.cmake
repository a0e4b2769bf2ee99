# Fails when a test program lists a parameterised case under a byte dump of its
# parameter: such names change from build to build, which breaks
# `ctest --rerun-failed` and ctest's timing data. Every case type needs a
# PrintTo that prints its name.
#   cmake -DPROGRAMS=a|b|c -P check_test_names.cmake
string(REPLACE "|" ";" programs "${PROGRAMS}")
set(bad "")
foreach(program IN LISTS programs)
  execute_process(COMMAND ${program} --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${rc}): ${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]*-byte object <[^\n]*" dumps "${listing}")
  foreach(line IN LISTS dumps)
    get_filename_component(name ${program} NAME)
    string(APPEND bad "  ${name}: ${line}\n")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "test names with a byte dump of their parameter (give the case type a PrintTo):\n${bad}")
endif()
