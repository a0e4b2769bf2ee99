# cmake -DGENERATOR=… -DWEB=… -DWORK=… -P check_types.cmake
set(tsc ${WEB}/node_modules/.bin/tsc)
if(NOT EXISTS ${tsc})
  execute_process(COMMAND npm ci --ignore-scripts --no-audit --no-fund WORKING_DIRECTORY ${WEB} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "npm ci in ${WEB} failed (${rc})")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${WEB}/src/bindings.ts ${WEB}/src/bridge.ts DESTINATION ${WORK})
execute_process(COMMAND ${GENERATOR} samples ${WORK}/samples.ts RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "zarn-bindings failed (${rc})")
endif()
execute_process(
  COMMAND ${tsc} --strict --noEmit --target ES2022 --module ESNext --moduleResolution bundler --lib ES2022,DOM
          --isolatedModules --skipLibCheck ${WORK}/bindings.ts ${WORK}/bridge.ts ${WORK}/samples.ts
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "tsc --strict found errors:\n${out}")
endif()
message(STATUS "bindings and samples pass tsc --strict")
