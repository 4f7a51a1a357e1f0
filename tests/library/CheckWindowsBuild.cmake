# The Windows branch of the library must keep compiling for both Windows targets: cross-build
# it as a 64-bit and a 32-bit DLL and check that each exports exactly the nine entry points,
# undecorated (32-bit __stdcall names would otherwise read InitLibrary_WIN@4), and does not
# import the PC/SC service, which it loads at run time.
file(GLOB sources ${SOURCE_DIR}/library/*.cpp ${SOURCE_DIR}/common/*.cpp)
# The DLL's names come from its .def; they must be the very names of the version script.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportedNames.cmake)
set(expected ${QEL_EXPORTED_NAMES})
foreach(triplet x86_64-w64-mingw32 i686-w64-mingw32)
  find_program(mingw_cxx_${triplet} ${triplet}-g++-posix REQUIRED)
  find_program(mingw_objdump_${triplet} ${triplet}-objdump REQUIRED)
  set(dll ${BINARY_DIR}/${triplet}/XbrPcScWin.dll)
  file(MAKE_DIRECTORY ${BINARY_DIR}/${triplet})
  execute_process(
    COMMAND ${mingw_cxx_${triplet}} -std=c++20 -shared -DXBR_BUILDING_LIBRARY
            -I${SOURCE_DIR}/library -I${SOURCE_DIR}/common
            -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
            -Werror -static-libgcc -static-libstdc++ -static ${sources}
            ${SOURCE_DIR}/library/XbrPcScWin.def -Wl,--enable-stdcall-fixup -o ${dll}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${triplet}: cross-build failed:\n${errors}")
  endif()
  if(NOT errors STREQUAL "")
    message(FATAL_ERROR "${triplet}: the cross-build warns:\n${errors}")
  endif()
  execute_process(COMMAND ${mingw_objdump_${triplet}} -p ${dll} OUTPUT_VARIABLE dump)
  # The rows of the export name table: "\t[   0] CheckSum_WIN".
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]*\\[[ 0-9]+\\][^\n]*\n)*)"
         table "${dump}")
  string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\][ ]+([^\n]+)\n" "\\1;" found "${CMAKE_MATCH_1}")
  string(REGEX REPLACE ";$" "" found "${found}")
  list(SORT found)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${triplet}: exported: ${found}\nexpected: ${expected}")
  endif()
  string(TOLOWER "${dump}" lower)
  if(lower MATCHES "dll name: winscard.dll")
    message(FATAL_ERROR "${triplet}: the DLL links the PC/SC service instead of loading it")
  endif()
  message(STATUS "${triplet}: the DLL builds and exports exactly the nine entry points")
endforeach()
