# Runs the cross-built library under Wine, against the service double built as WINSCARD.DLL.
#
#   ACTION=start  creates the Wine prefix WINE_PREFIX (once: later runs reuse it) and starts
#                 its wineserver, which stays up a minute after its last program, so that
#                 each run does not pay for starting Wine's services anew;
#   ACTION=stop   ends that wineserver and every program still running in the prefix;
#   ACTION=run    runs CASE of the outside caller twice, in folders of its own under
#                 WORK_DIR: LINUX_CALLER (the Linux library with the Linux double), then
#                 WINDOWS_CALLER under Wine (the DLL and WINSCARD.DLL beside it). Both must
#                 pass their checks, and the library's trace files (PcScLog.txt) must be the
#                 same line for line.
#
# Wine's own winscard.dll is a stub (every call fails with 0x80100001), so winscard=n makes Wine load the WINSCARD.DLL beside the program. Without
# Wine, or without the cross-built program because mingw-w64 is missing, the run says so and
# is counted as skipped (SKIP_REGULAR_EXPRESSION).
set(ENV{WINEPREFIX} ${WINE_PREFIX})
set(ENV{WINEDEBUG} -all)
# No display: nothing here opens a window, and a first prefix must not wait for one.
set(ENV{DISPLAY} "")
# mscoree and mshtml off: a new prefix would otherwise offer to install Mono and Gecko.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winscard=n")

foreach(tool wine wineboot wineserver)
  find_program(${tool}_program ${tool})
  if(NOT ${tool}_program)
    message("XBR-SKIP: ${tool} is not installed (scripts/install-deps.sh installs wine and wine64)")
    return()
  endif()
endforeach()

if(ACTION STREQUAL "start")
  # The stamp is written last: a prefix left half made by an interrupted run is made anew.
  set(stamp ${WINE_PREFIX}/.prefix-complete)
  if(NOT EXISTS ${stamp})
    file(REMOVE_RECURSE ${WINE_PREFIX})
    file(MAKE_DIRECTORY ${WINE_PREFIX})
    execute_process(COMMAND ${wineboot_program} -i RESULT_VARIABLE result INPUT_FILE /dev/null
                    OUTPUT_FILE ${WINE_PREFIX}/wineboot.log ERROR_FILE ${WINE_PREFIX}/wineboot.log)
    # The registry reaches the disk when the wineserver ends.
    execute_process(COMMAND ${wineserver_program} -w)
    if(NOT result EQUAL 0 OR NOT EXISTS ${WINE_PREFIX}/system.reg)
      file(READ ${WINE_PREFIX}/wineboot.log output)
      message(FATAL_ERROR "wineboot could not create the prefix ${WINE_PREFIX}:\n${output}")
    endif()
    file(TOUCH ${stamp})
  endif()
  # Wine's own programs (services, devices) live as long as the wineserver and keep the
  # standard streams of the program that started them: every Wine program here writes to
  # files, never to a pipe that a test would wait on until the server ends.
  execute_process(COMMAND ${wineserver_program} -p60 INPUT_FILE /dev/null
                  OUTPUT_FILE ${WINE_PREFIX}/wineserver.log ERROR_FILE ${WINE_PREFIX}/wineserver.log)
  # Starts those services once, before the runs.
  execute_process(COMMAND ${wineboot_program} INPUT_FILE /dev/null
                  OUTPUT_FILE ${WINE_PREFIX}/services.log ERROR_FILE ${WINE_PREFIX}/services.log)
  return()
endif()

if(ACTION STREQUAL "stop")
  if(EXISTS ${WINE_PREFIX}/system.reg)
    execute_process(COMMAND ${wineserver_program} -k OUTPUT_QUIET ERROR_QUIET)
  endif()
  return()
endif()

if(NOT ACTION STREQUAL "run")
  message(FATAL_ERROR "ACTION must be start, stop or run")
endif()

if(NOT EXISTS ${WINDOWS_CALLER})
  get_filename_component(triplet_dir ${WINDOWS_CALLER} DIRECTORY)
  get_filename_component(triplet ${triplet_dir} NAME)
  find_program(cross_compiler ${triplet}-gcc-posix)
  if(NOT cross_compiler)
    message("XBR-SKIP: ${triplet}-gcc-posix is not installed, so there is no Windows program "
            "to run (scripts/install-deps.sh installs mingw-w64)")
    return()
  endif()
  message(FATAL_ERROR "${WINDOWS_CALLER} is missing: the Windows cross-build failed")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/linux ${WORK_DIR}/windows)
execute_process(COMMAND ${LINUX_CALLER} ${CASE} WORKING_DIRECTORY ${WORK_DIR}/linux
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)
if(NOT result EQUAL 0 OR NOT output MATCHES "${CASE}: every check held")
  message(FATAL_ERROR "the Linux caller failed (${result}):\n${output}")
endif()
execute_process(COMMAND ${wine_program} ${WINDOWS_CALLER} ${CASE}
                WORKING_DIRECTORY ${WORK_DIR}/windows RESULT_VARIABLE result TIMEOUT 60
                INPUT_FILE /dev/null OUTPUT_FILE ${WORK_DIR}/wine-output.txt
                ERROR_FILE ${WORK_DIR}/wine-output.txt)
file(READ ${WORK_DIR}/wine-output.txt output)
# Wine's debugger may end a crashed program with status 0: the caller's last word counts.
if(NOT result EQUAL 0 OR NOT output MATCHES "${CASE}: every check held")
  message(FATAL_ERROR "the Windows caller failed under Wine (${result}):\n${output}")
endif()

# Nothing is masked: the trace shows no handle or context values and no addresses, and both
# builds end every line with CR LF themselves (the Windows one writes with WriteFile, which
# translates nothing). A platform difference in any line is a difference in the library.
# The files are read as bytes, since CMake drops the CR of text it reads: each line is a list
# element of hex bytes ("4c 6f ..."), split at every CR LF.
function(trace_lines platform out)
  set(file ${WORK_DIR}/${platform}/PcScLog.txt)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${platform}: no trace file ${file}")
  endif()
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
  if(NOT bytes MATCHES "0d 0a $")
    message(FATAL_ERROR "${platform}: the trace does not end with CR LF")
  endif()
  string(REGEX REPLACE "0d 0a $" "" bytes "${bytes}")
  string(REPLACE "0d 0a " ";" lines "${bytes}")
  foreach(line IN LISTS lines)
    if(line MATCHES "(^| )0a ")
      message(FATAL_ERROR "${platform}: a line ends without CR")
    endif()
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# A line of hex bytes as text, for the report.
function(as_text line out)
  set(text "")
  string(REGEX MATCHALL "[0-9a-f][0-9a-f]" bytes "${line}")
  foreach(byte IN LISTS bytes)
    math(EXPR code "0x${byte}")
    string(ASCII ${code} character)
    string(APPEND text "${character}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

trace_lines(linux linux_lines)
trace_lines(windows windows_lines)
list(LENGTH linux_lines linux_count)
list(LENGTH windows_lines windows_count)
# Every case ends its session, which closes the trace with this line.
list(GET linux_lines -1 last_line)
as_text("${last_line}" last_line)
if(NOT last_line STREQUAL "CloseLibrary_WIN Enter")
  message(FATAL_ERROR "the Linux trace does not end with the session's closing line")
endif()
set(line 0)
while(line LESS linux_count OR line LESS windows_count)
  set(linux_line "")
  set(windows_line "")
  if(line LESS linux_count)
    list(GET linux_lines ${line} linux_line)
  endif()
  if(line LESS windows_count)
    list(GET windows_lines ${line} windows_line)
  endif()
  math(EXPR number "${line} + 1")
  if(NOT linux_line STREQUAL windows_line)
    as_text("${linux_line}" linux_text)
    as_text("${windows_line}" windows_text)
    message(FATAL_ERROR "the traces differ at line ${number}:\n"
                        "  Linux:   ${linux_text}\n  Windows: ${windows_text}\n"
                        "(${WORK_DIR}/linux/PcScLog.txt, ${WORK_DIR}/windows/PcScLog.txt)")
  endif()
  set(line ${number})
endwhile()
message(STATUS "${CASE}: both callers passed; the traces agree in all ${linux_count} lines")
