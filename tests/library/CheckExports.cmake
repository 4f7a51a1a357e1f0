# Fails unless the library exports exactly the nine entry points: an accidental export or a
# lost one breaks the build's tests.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected CheckSum_WIN CloseLibrary_WIN CloseReader_WIN GetCardStatus_WIN InitLibrary_WIN
             InitReader_WIN ListReader_WIN PcSc_SR_WIN Zarnek_Time)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
message(STATUS "exactly the nine entry points are exported")
