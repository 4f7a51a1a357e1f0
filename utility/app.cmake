# The operator's window and the program around it.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)

# The window without the program entry, so that tests build and drive it as well.
add_library(qel_window STATIC
  Main_QelTest.h Main_QelTest.cpp Main_QelTest.Panel.cpp
  MessageLogView.h MessageLogView.cpp
  HangingCallPump.h HangingCallPump.cpp
  resources/qelpcsctest.qrc)
target_include_directories(qel_window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qel_window PUBLIC qel_engine Qt6::Widgets)
set_target_properties(qel_window PROPERTIES AUTOMOC ON AUTORCC ON)
qel_project_target(qel_window)

add_executable(QelPcScTest main.cpp CommandLine.h CommandLine.cpp)
target_link_libraries(QelPcScTest PRIVATE qel_window qel_record_db qel_options qel_version)
# Starts from the build tree and, after installing, from bin/ beside lib/.
set_target_properties(QelPcScTest PROPERTIES
  AUTOMOC ON
  AUTORCC ON
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
qel_project_target(QelPcScTest)
