# Builds the library, the service double and the outside caller with ThreadSanitizer and runs
# the threads case: any race it reports fails the test.
file(MAKE_DIRECTORY ${BINARY_DIR})
file(GLOB library_sources ${SOURCE_DIR}/library/*.cpp ${SOURCE_DIR}/common/*.cpp)
set(common -fsanitize=thread -g -O1 -Werror -I${SOURCE_DIR}/library -I${SOURCE_DIR}/common
           -I${PCSCLITE_INCLUDE_DIRS})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${output}\n(exit status ${result})")
  endif()
endfunction()

run(g++ -std=c++20 ${common} -fPIC -shared -fvisibility=hidden -DXBR_BUILDING_LIBRARY
    ${library_sources} -Wl,-soname,libXbrPcScWin.so.1 -ldl -pthread
    -o ${BINARY_DIR}/libXbrPcScWin.so.1)
run(g++ -std=c++20 ${common} -fPIC -shared ${SOURCE_DIR}/tests/fake_pcsc/fake_pcsc.cpp
    -Wl,-soname,libpcsclite.so.1 -o ${BINARY_DIR}/libpcsclite.so.1)
run(gcc -std=c99 ${common} -I${SOURCE_DIR}/tests/fake_pcsc
    ${SOURCE_DIR}/tests/library/outside_caller.c ${BINARY_DIR}/libXbrPcScWin.so.1
    ${BINARY_DIR}/libpcsclite.so.1 -Wl,-rpath,${BINARY_DIR} -pthread
    -o ${BINARY_DIR}/outside_caller)
run(${CMAKE_COMMAND} -E env "TSAN_OPTIONS=halt_on_error=1 exitcode=66"
    ${BINARY_DIR}/outside_caller threads)
message(STATUS "no race under ThreadSanitizer")
