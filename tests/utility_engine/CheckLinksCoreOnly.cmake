# Fails unless the program loads Qt Core and no Qt GUI or widget library: the engine it is
# built from must stay usable by a front end without a display.
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${PROGRAM}")
endif()
if(NOT libraries MATCHES "libQt6Core")
  message(FATAL_ERROR "no Qt Core among the libraries of ${PROGRAM}:\n${libraries}")
endif()
if(libraries MATCHES "libQt6(Gui|Widgets)")
  message(FATAL_ERROR "${PROGRAM} loads Qt GUI or widgets:\n${libraries}")
endif()
message(STATUS "Qt Core only")
