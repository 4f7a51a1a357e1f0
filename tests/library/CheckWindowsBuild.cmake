# The Windows branch of the library must keep compiling for both Windows targets: cross-build
# it for TRIPLET (x86_64-w64-mingw32: a 64-bit DLL; i686-w64-mingw32: a 32-bit one) and check that each exports exactly the ten entry points,
# undecorated (32-bit __stdcall names would otherwise read InitLibrary_WIN@4), and does not
# import the PC/SC service, which it loads at run time.
#
# Next to each DLL it builds what a Windows caller links and what the Wine run uses:
#   libXbrPcScWin.dll.a      the import library. The 32-bit one is made by dlltool -k from
#                            the decorated names (XbrPcScWin-stdcall.def): a caller compiled
#                            with the header asks for _imp__InitLibrary_WIN@4, and the import
#                            table must name the DLL's undecorated InitLibrary_WIN;
#   WINSCARD.DLL             the service double of the Linux tests, built as the service;
#   portable_caller.exe      the outside caller, linked through the import library;
#   portable_caller_by_name.exe  the same caller finding the ten by GetProcAddress.
# Each caller's import table is checked: the linked one imports the ten undecorated names
# from XbrPcScWin.dll, the other one nothing from it.
#
# Without mingw-w64 it says so and is counted as skipped (SKIP_REGULAR_EXPRESSION).
file(GLOB sources ${SOURCE_DIR}/library/*.cpp ${SOURCE_DIR}/common/*.cpp)
# The DLL's names come from its .def; they must be the very names of the version script.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportedNames.cmake)
set(expected ${QEL_EXPORTED_NAMES})
set(warnings -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)
set(triplet ${TRIPLET})

foreach(tool g++-posix gcc-posix objdump dlltool)
  find_program(${triplet}_${tool} ${triplet}-${tool})
  if(NOT ${triplet}_${tool})
    message("XBR-SKIP: ${triplet}-${tool} is not installed (scripts/install-deps.sh installs mingw-w64)")
    return()
  endif()
endforeach()

# Runs one step of the cross-build; a failure or any warning ends the check.
function(cross_build triplet what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${triplet}: ${what} failed:\n${output}${errors}")
  endif()
  if(NOT errors STREQUAL "")
    message(FATAL_ERROR "${triplet}: ${what} warns:\n${errors}")
  endif()
endfunction()

# The names that `file` imports from `dll`, sorted, from objdump's import table dump.
function(imported_names triplet file dll out)
  execute_process(COMMAND ${${triplet}_objdump} -p ${file} OUTPUT_VARIABLE dump)
  set(names "")
  if(dump MATCHES "DLL Name: ${dll}\n[^\n]*\n(([ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+[^\n]+\n)*)")
    string(REGEX REPLACE "[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+([^\n]+)\n" "\\1;" names
                         "${CMAKE_MATCH_1}")
    string(REGEX REPLACE ";$" "" names "${names}")
    list(SORT names)
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(dir ${BINARY_DIR}/${triplet})
set(dll ${dir}/XbrPcScWin.dll)
file(MAKE_DIRECTORY ${dir})
file(REMOVE ${dll} ${dir}/libXbrPcScWin.dll.a ${dir}/WINSCARD.DLL ${dir}/portable_caller.exe
     ${dir}/portable_caller_by_name.exe)
set(static -static-libgcc -static-libstdc++ -static)
cross_build(${triplet} "the DLL" ${${triplet}_g++-posix} -std=c++20 -shared
            -DXBR_BUILDING_LIBRARY -I${SOURCE_DIR}/library -I${SOURCE_DIR}/common ${warnings}
            -Wold-style-cast ${static} ${sources} ${SOURCE_DIR}/library/XbrPcScWin.def
            -Wl,--enable-stdcall-fixup -Wl,--out-implib,${dir}/libXbrPcScWin.dll.a -o ${dll})
if(triplet MATCHES "^i686")
  cross_build(${triplet} "the import library" ${${triplet}_dlltool} -k
              -d ${SOURCE_DIR}/library/XbrPcScWin-stdcall.def -D XbrPcScWin.dll
              -l ${dir}/libXbrPcScWin.dll.a)
endif()

execute_process(COMMAND ${${triplet}_objdump} -p ${dll} OUTPUT_VARIABLE dump)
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

# The service double under the service's name, its scripting functions imported by the
# callers. 32-bit: the __stdcall names leave without their @n, as the service's do.
set(kill_at "")
if(triplet MATCHES "^i686")
  set(kill_at -Wl,--kill-at)
endif()
cross_build(${triplet} "the service double" ${${triplet}_g++-posix} -std=c++20 -shared
            -I${SOURCE_DIR}/tests/fake_pcsc -I${SOURCE_DIR}/common ${warnings} ${static}
            ${SOURCE_DIR}/tests/fake_pcsc/fake_pcsc.cpp ${kill_at}
            -Wl,--out-implib,${dir}/libWINSCARD.dll.a -o ${dir}/WINSCARD.DLL)

foreach(variant portable_caller portable_caller_by_name)
  set(by_name "")
  set(library -lXbrPcScWin)
  if(variant MATCHES "by_name$")
    set(by_name -DXBR_CALLER_BY_NAME)
    set(library "")
  endif()
  cross_build(${triplet} ${variant} ${${triplet}_gcc-posix} -std=c99 ${warnings} ${by_name}
              -I${SOURCE_DIR}/library -I${SOURCE_DIR}/tests/fake_pcsc
              ${CMAKE_CURRENT_LIST_DIR}/portable_caller.c -L${dir} ${library} -lWINSCARD
              -o ${dir}/${variant}.exe)
endforeach()
imported_names(${triplet} ${dir}/portable_caller.exe XbrPcScWin.dll linked)
if(NOT linked STREQUAL expected)
  message(FATAL_ERROR "${triplet}: the caller imports from XbrPcScWin.dll: ${linked}\n"
                      "expected: ${expected}")
endif()
imported_names(${triplet} ${dir}/portable_caller_by_name.exe XbrPcScWin.dll by_name)
if(NOT by_name STREQUAL "")
  message(FATAL_ERROR "${triplet}: the caller by name imports ${by_name}")
endif()
message(STATUS "${triplet}: the DLL exports exactly the ten entry points, undecorated; "
               "a caller links them through the import library")
