# The Windows branch of the library must keep compiling: cross-build it as a DLL and check
# that it exports the nine entry points and does not import the PC/SC service, which it
# loads at run time.
find_program(MINGW_CXX x86_64-w64-mingw32-g++-posix REQUIRED)
find_program(MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
file(GLOB sources ${SOURCE_DIR}/library/*.cpp)
set(dll ${BINARY_DIR}/XbrPcScWin.dll)
execute_process(
  COMMAND ${MINGW_CXX} -std=c++20 -shared -DXBR_BUILDING_LIBRARY -I${SOURCE_DIR}/library
          -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
          -Werror -static-libgcc -static-libstdc++ ${sources} -o ${dll}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cross-build failed:\n${errors}")
endif()
execute_process(COMMAND ${MINGW_OBJDUMP} -p ${dll} OUTPUT_VARIABLE dump)
foreach(name InitLibrary_WIN ListReader_WIN GetCardStatus_WIN CloseLibrary_WIN CloseReader_WIN
             InitReader_WIN PcSc_SR_WIN CheckSum_WIN Zarnek_Time)
  if(NOT dump MATCHES "\\] ${name}\n")
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
string(TOLOWER "${dump}" lower)
if(lower MATCHES "dll name: winscard.dll")
  message(FATAL_ERROR "the DLL links the PC/SC service instead of loading it")
endif()
message(STATUS "Windows DLL builds and exports the nine entry points")
