# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): finishes each
# package's control part where CPack 3.25 cannot, and builds the package again with dpkg-deb.
#  - Multi-Arch: same for the packages that install into the multiarch library folder
#    (CPACK_QEL_MULTIARCH_SAME): CPack has no such field.
#  - No ldconfig maintainer scripts: CPack adds them to any package with a library under
#    /usr/lib, although the library package's dpkg trigger (deb/library/triggers) does that
#    job, and lintian warns of them (maintscript-calls-ldconfig).
# dpkg-deb's archives are reproducible: members sorted, owned by root, and their times
# clamped to SOURCE_DATE_EPOCH, the source date.
set(_packages ${CPACK_PACKAGE_FILES})
# CPack names the .deb files it made; the -dbgsym packages lie beside them.
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(_dir ${_deb} DIRECTORY)
  file(GLOB _ddebs ${_dir}/*.ddeb)
  list(APPEND _packages ${_ddebs})
endforeach()
list(REMOVE_DUPLICATES _packages)

set(_work ${CPACK_TOPLEVEL_DIRECTORY}/_deb_finish)
foreach(_deb IN LISTS _packages)
  file(REMOVE_RECURSE ${_work})
  execute_process(COMMAND dpkg-deb --raw-extract ${_deb} ${_work} COMMAND_ERROR_IS_FATAL ANY)
  set(_control ${_work}/DEBIAN/control)
  file(STRINGS ${_control} _package REGEX "^Package: ")
  string(REPLACE "Package: " "" _package "${_package}")
  if(_package IN_LIST CPACK_QEL_MULTIARCH_SAME)
    file(READ ${_control} _text)
    if(NOT _text MATCHES "\nMulti-Arch: ")
      string(REGEX REPLACE "(\nArchitecture: [^\n]*\n)" "\\1Multi-Arch: same\n" _text "${_text}")
      file(WRITE ${_control} "${_text}")
    endif()
  endif()
  foreach(_script postinst postrm)
    set(_file ${_work}/DEBIAN/${_script})
    if(EXISTS ${_file})
      file(READ ${_file} _text)
      # CPack's script, nothing but a guarded ldconfig call, goes; any other stays.
      string(REGEX REPLACE "#![^\n]*|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|ldconfig|fi|[ \t\n]"
                           "" _rest "${_text}")
      if(_text MATCHES "ldconfig" AND _rest STREQUAL "")
        file(REMOVE ${_file})
      endif()
    endif()
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CPACK_QEL_SOURCE_DATE_EPOCH}
            dpkg-deb --root-owner-group -Zxz --build ${_work} ${_deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE_RECURSE ${_work})
