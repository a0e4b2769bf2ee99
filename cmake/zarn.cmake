# zarn_library(NAME [DEPS dep...] [TEST_DEPS dep...] [EXCLUDE regex])
# Builds libs/<folder> as a static library from src/*.cpp and src/detail/*.cpp,
# and its tests from tests/*.cpp into one GoogleTest program, linked with the
# shared test support (zarn-testing). EXCLUDE leaves out the sources that a
# second library of the folder builds.
function(zarn_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    add_executable(${name}-tests ${tests})
    target_include_directories(${name}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${name}-tests PRIVATE ${name} zarn-testing ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}-tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${ZARN_SANITIZER_ENV}")
    zarn_test_program(${name}-tests)
  endif()
endfunction()

# zarn_test_program(TARGET)
# Enters a GoogleTest program in the check that every listed test name is stable.
function(zarn_test_program target)
  set_property(GLOBAL APPEND PROPERTY ZARN_TEST_PROGRAMS "$<TARGET_FILE:${target}>")
endfunction()

# zarn_check_test_names()
# One test that lists every entered program's tests and fails on names that
# embed a byte dump of their parameter. Called once, after every folder.
function(zarn_check_test_names)
  get_property(programs GLOBAL PROPERTY ZARN_TEST_PROGRAMS)
  string(REPLACE ";" "|" programs "${programs}")
  add_test(NAME test-names-are-stable
    COMMAND ${CMAKE_COMMAND} "-DPROGRAMS=${programs}" -P ${PROJECT_SOURCE_DIR}/cmake/check_test_names.cmake)
  set_tests_properties(test-names-are-stable PROPERTIES ENVIRONMENT "${ZARN_SANITIZER_ENV}")
endfunction()
