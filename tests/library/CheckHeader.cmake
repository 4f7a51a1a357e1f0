# Compiles header_caller.c in one language mode (MODE: c89, c99, c++98 ... c++20), with the
# include wrapped in extern "C" { } when WRAPPED is 1, warnings as errors and -pedantic; for
# Windows when TRIPLET names a MinGW cross compiler.
if(MODE MATCHES "^c\\+\\+")
  set(language c++)
  set(compiler g++)
else()
  set(language c)
  set(compiler gcc)
endif()
set(includes -I${SOURCE_DIR}/library)
if(DEFINED TRIPLET)
  set(compiler ${TRIPLET}-${compiler}-posix)
else()
  list(APPEND includes -I${PCSCLITE_INCLUDE_DIRS})
endif()
find_program(driver ${compiler} REQUIRED)
set(definitions "")
if(WRAPPED)
  set(definitions -DXBR_WRAP_EXTERN_C)
endif()
execute_process(
  COMMAND ${driver} -x ${language} -std=${MODE} -pedantic -Wall -Wextra -Werror ${definitions}
          ${includes} -fsyntax-only ${SOURCE_DIR}/tests/library/header_caller.c
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${compiler} -std=${MODE} (extern \"C\" wrapper: ${WRAPPED}):\n${errors}${output}")
endif()
message(STATUS "the header compiles with ${compiler} -std=${MODE}, extern \"C\" wrapper: ${WRAPPED}")
