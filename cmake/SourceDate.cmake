# The date that every dated thing we ship carries (package changelog, man pages, archive
# times): the last commit's, so that two builds of one commit agree wherever and whenever
# they run. SOURCE_DATE_EPOCH in the environment wins, as reproducible-builds tools set it;
# outside a git checkout (a source tarball) the top-level CMakeLists.txt's time is taken.
#   QEL_SOURCE_DATE_EPOCH  seconds since 1970
#   QEL_SOURCE_DATE        YYYY-MM-DD (UTC)
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(QEL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(_epoch "")
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _git_result ERROR_QUIET)
    if(NOT _git_result EQUAL 0)
      set(_epoch "")
    endif()
  endif()
  if(_epoch STREQUAL "")
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt _epoch "%s" UTC)
  endif()
  set(QEL_SOURCE_DATE_EPOCH "${_epoch}")
endif()
# string(TIMESTAMP) formats the time SOURCE_DATE_EPOCH names.
set(_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${QEL_SOURCE_DATE_EPOCH}")
string(TIMESTAMP QEL_SOURCE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_saved_epoch}")
