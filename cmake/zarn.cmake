# zarn_library(NAME [DEPS dep...] [TEST_DEPS dep...] [EXCLUDE regex])
# Builds libs/<folder> as a static library from src/*.cpp and src/detail/*.cpp,
# and its tests from tests/*.cpp into one GoogleTest program, linked with the
# shared test support (zarn-testing). Both compile in batches
# (zarn_unity_build): test files whose internal names would meet keep them in
# a namespace of their own. EXCLUDE leaves out the sources that a second
# library of the folder builds. The fuzz tree (ZARN_FUZZ) builds the libraries
# alone.
function(zarn_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_library(${name} STATIC ${sources})
  zarn_unity_build(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests AND NOT ZARN_FUZZ)
    add_executable(${name}-tests ${tests})
    zarn_unity_build(${name}-tests)
    target_include_directories(${name}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${name}-tests PRIVATE ${name} zarn-testing ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    zarn_discover_tests(${name}-tests TIMEOUT 300)
    zarn_test_program(${name}-tests)
    zarn_shuffled_pass(${name}-tests)
    zarn_test_code(${name}-tests)
  endif()
endfunction()

# zarn_discover_tests(TARGET TIMEOUT seconds)
# Enters the tests of the GoogleTest program TARGET in ctest once it is built,
# each with ZARN_TEST_PROPERTIES: a plain test as a test of its own, a
# parameterised one as one test per table (Prefix/Suite.Test), which runs
# every row in one process. The names of both go to the list TARGET_TESTS.
# The ASan tree runs a suite in one process (`program:Suite`): a start of an
# instrumented program costs 0.1-0.35 s (it registers and poisons every
# instrumented global), more than most tests. Each test
# still has a process of its own in the plain tree. The suites named in
# TARGET's property ZARN_ALONE_SUITES keep a process per test there too.
function(zarn_discover_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  if(ZARN_SANITIZE)
    set(group ON)
  else()
    set(group OFF)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*/*"
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ZARN_TEST_PROPERTIES})
  endif()
  set(properties "TIMEOUT ${ARG_TIMEOUT}")
  foreach(item IN LISTS ZARN_TEST_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(WRITE ${base}_table_properties.txt "${properties}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DOUTPUT=${base}_tables.cmake
            -DLIST=${target}_TESTS -DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
            -DPROPERTIES_FILE=${base}_table_properties.txt -DGROUP=${group}
            "-DALONE=$<JOIN:$<TARGET_PROPERTY:${target},ZARN_ALONE_SUITES>,|>"
            -P ${PROJECT_SOURCE_DIR}/cmake/discover_tables.cmake
    BYPRODUCTS ${base}_tables.cmake VERBATIM)
  file(WRITE ${base}_tables_include.cmake
    "if(EXISTS [==[${base}_tables.cmake]==])\n  include([==[${base}_tables.cmake]==])\nelse()\n"
    "  add_test(${target}_tables_NOT_BUILT ${target}_tables_NOT_BUILT)\nendif()\n")
  # After the plain tests' file, which sets the list this one extends.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_tables_include.cmake)
endfunction()

# zarn_test_code(TARGET...)
# The targets are test code: test programs and what only they link. In the
# optimised tree they are compiled with -Og and line tables, which takes about
# half the compile time of -O2 with full debug information (most of it goes
# into the debug information); what they test, the libraries and programs,
# keeps the build type's flags. The Debug sanitizer tree compiles everything
# unoptimised anyway.
function(zarn_test_code)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-Og;-g1>")
  endforeach()
endfunction()

# zarn_test_program(TARGET)
# Enters a GoogleTest program in the check that every listed test name is stable.
function(zarn_test_program target)
  set_property(GLOBAL APPEND PROPERTY ZARN_TEST_PROGRAMS "$<TARGET_FILE:${target}>")
endfunction()

# zarn_shuffled_pass(TARGET [DISPLAY] [COST cost])
# The ctest test `TARGET.shuffled` (label `shuffled`) runs every test of the
# GoogleTest program TARGET in one process, in a random order whose seed the
# program prints (`--gtest_random_seed=SEED` repeats it): a test that leans
# on what another left in the process, or leaves something behind, fails
# there. DISPLAY runs it under with-display.sh. Plain tree only: the
# sanitizers change nothing in the order.
function(zarn_shuffled_pass target)
  cmake_parse_arguments(ARG "DISPLAY" "COST" "" ${ARGN})
  if(ZARN_SANITIZE OR ZARN_SANITIZE_THREAD OR ZARN_FUZZ)
    return()
  endif()
  set(command $<TARGET_FILE:${target}> --gtest_shuffle)
  if(ARG_DISPLAY)
    list(PREPEND command ${PROJECT_SOURCE_DIR}/libs/shell/tests/with-display.sh)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 20)
  endif()
  add_test(NAME ${target}.shuffled COMMAND ${command})
  set_tests_properties(${target}.shuffled PROPERTIES LABELS shuffled TIMEOUT 900 COST ${ARG_COST}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# zarn_check_test_names()
# One test that lists every entered program's tests and fails on names that
# embed a byte dump of their parameter. Called once, after every folder.
function(zarn_check_test_names)
  get_property(programs GLOBAL PROPERTY ZARN_TEST_PROGRAMS)
  string(REPLACE ";" "|" programs "${programs}")
  add_test(NAME test-names-are-stable
    COMMAND ${CMAKE_COMMAND} "-DPROGRAMS=${programs}" -P ${PROJECT_SOURCE_DIR}/cmake/check_test_names.cmake)
  if(ZARN_TEST_PROPERTIES)
    set_tests_properties(test-names-are-stable PROPERTIES ${ZARN_TEST_PROPERTIES})
  endif()
endfunction()

# zarn_thread_tests(TARGET REGEX [FILES file...])
# The tests of the GoogleTest program TARGET whose names match REGEX exercise
# the worker pool, the blocking pool or the hand-off to the main thread: they
# get the label `threads`, and the ThreadSanitizer tree builds TARGET and runs
# them (`make test-tsan`). FILES: see zarn_thread_program.
function(zarn_thread_tests target regex)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_threads.cmake)
  file(CONFIGURE OUTPUT ${script} CONTENT [=[
foreach(test IN LISTS @target@_TESTS)
  if(test MATCHES [==[@regex@]==])
    set_tests_properties("${test}" PROPERTIES LABELS threads)
  endif()
endforeach()
]=] @ONLY)
  # Read after the discovered tests, whose names it needs.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  zarn_thread_program(${target} ${ARGN})
endfunction()

# zarn_thread_test(TEST TARGET [FILES file...])
# The same for a test added with add_test that runs the program TARGET.
function(zarn_thread_test test target)
  set_property(TEST ${test} APPEND PROPERTY LABELS threads)
  zarn_thread_program(${target} ${ARGN})
endfunction()

# zarn_thread_program(TARGET [FILES file...])
# Enters TARGET in `zarn-thread-tests`. FILES (relative to the folder) are the
# sources of TARGET that hold its `threads` tests and what those need: the
# ThreadSanitizer tree, which runs nothing else of TARGET, builds it from them
# alone. Every tree checks that each is a source of TARGET, so that a renamed
# file stops the configuration rather than a test going missing. The fuzz
# tree has no test programs.
function(zarn_thread_program target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  if(ARG_FILES AND NOT ZARN_FUZZ)
    get_target_property(sources ${target} SOURCES)
    list(TRANSFORM ARG_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    foreach(file IN LISTS ARG_FILES)
      if(NOT file IN_LIST sources)
        message(FATAL_ERROR "${file} is not a source of ${target}")
      endif()
    endforeach()
    if(ZARN_SANITIZE_THREAD)
      set_property(TARGET ${target} PROPERTY SOURCES ${ARG_FILES})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZARN_THREAD_TEST_PROGRAMS ${target})
endfunction()

# zarn_thread_test_target()
# `zarn-thread-tests` builds the programs of the tests labelled threads, and
# only those. Called once, after every folder.
function(zarn_thread_test_target)
  get_property(programs GLOBAL PROPERTY ZARN_THREAD_TEST_PROGRAMS)
  add_custom_target(zarn-thread-tests DEPENDS ${programs})
endfunction()

# zarn_unity_build(TARGET...)
# Compiles the targets' sources in batches, each batch as one file: their
# files include the same headers and instantiate the same record readers and
# writers, which a batch then does once. Only for targets whose files have no
# internal names in common. The fuzz tree compiles file by file.
function(zarn_unity_build)
  if(ZARN_UNITY AND NOT ZARN_FUZZ)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # g++ takes a batched file for a header and warns that a coroutine's
    # frame holds a type of the file's own anonymous namespace.
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endforeach()
  endif()
endfunction()
