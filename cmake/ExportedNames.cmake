# The library's export list is written once, in library/exports.map; every check that needs
# the names reads them from there. Sets QEL_EXPORTED_NAMES (sorted) from the global: part.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../library/exports.map _exports_map)
if(NOT _exports_map MATCHES "global:([^}]*)local:")
  message(FATAL_ERROR "library/exports.map has no global: ... local: part")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" QEL_EXPORTED_NAMES "${CMAKE_MATCH_1}")
list(SORT QEL_EXPORTED_NAMES)
if(QEL_EXPORTED_NAMES STREQUAL "")
  message(FATAL_ERROR "library/exports.map names no export")
endif()
