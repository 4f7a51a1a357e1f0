# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): finishes each
# package's control part where CPack 3.25 cannot, and builds the package again with dpkg-deb.
#  - Multi-Arch: same for the packages that install into the multiarch library folder
#    (CPACK_QEL_MULTIARCH_SAME): CPack has no such field.
#  - No ldconfig maintainer scripts: CPack adds them to any package with a library under
#    /usr/lib, although the library package's dpkg trigger (deb/library/triggers) does that
#    job, and lintian warns of them (maintscript-calls-ldconfig).
#  - The -dbgsym packages made as dh_strip makes them: marked Auto-Built-Package, and their
#    documents folder a link to the package they serve (copyright, changelog); CPack 3.25
#    writes neither, and lists their files in md5sums by its own build folder's path.
#    md5sums is written anew for each package from the files it holds.
#  - No package named twice in Depends: with our library's package installed on the build
#    host, dpkg-shlibdeps finds its symbols file and adds "libxbrpcscwin1 (>= 1.2.0)" beside
#    the exact version the package asks for; what the host has installed must not show.
#  - Control files readable by all and writable by root only, executable only when scripts:
#    CPack copies the extra ones with the permissions of the checkout.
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
  file(READ ${_control} _text)
  string(REGEX REPLACE "\n+$" "\n" _text "${_text}")
  if(_text MATCHES "(^|\n)Depends: ([^\n]*)")
    set(_depends "${CMAKE_MATCH_2}")
    string(REPLACE ", " ";" _entries "${_depends}")
    set(_kept "")
    set(_named "")
    foreach(_entry IN LISTS _entries)
      # The first entry for a package is the one CPack was told; alternatives stay whole.
      string(REGEX MATCH "^[^ (]+" _name "${_entry}")
      if(_entry MATCHES "[|]" OR NOT _name IN_LIST _named)
        list(APPEND _kept "${_entry}")
        list(APPEND _named "${_name}")
      endif()
    endforeach()
    list(JOIN _kept ", " _kept)
    string(REPLACE "\nDepends: ${_depends}\n" "\nDepends: ${_kept}\n" _text "${_text}")
  endif()
  if(_package IN_LIST CPACK_QEL_MULTIARCH_SAME AND NOT _text MATCHES "(^|\n)Multi-Arch: ")
    string(APPEND _text "Multi-Arch: same\n")
  endif()
  if(_package MATCHES "^(.+)-dbgsym$")
    set(_serves ${CMAKE_MATCH_1})
    if(NOT _text MATCHES "(^|\n)Auto-Built-Package: ")
      string(APPEND _text "Auto-Built-Package: debug-symbols\n")
    endif()
    file(MAKE_DIRECTORY ${_work}/usr/share/doc)
    file(CREATE_LINK ${_serves} ${_work}/usr/share/doc/${_package} SYMBOLIC)
  endif()
  file(WRITE ${_control} "${_text}")

  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE ${_work} ${_work}/*)
  list(SORT _files)
  set(_md5sums "")
  foreach(_file IN LISTS _files)
    if(NOT _file MATCHES "^DEBIAN/" AND NOT IS_SYMLINK ${_work}/${_file})
      file(MD5 ${_work}/${_file} _md5)
      string(APPEND _md5sums "${_md5}  ${_file}\n")
    endif()
  endforeach()
  file(WRITE ${_work}/DEBIAN/md5sums "${_md5sums}")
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
  # Control files as dpkg wants them, whatever umask the sources were checked out with.
  file(GLOB _control_files ${_work}/DEBIAN/*)
  foreach(_file IN LISTS _control_files)
    get_filename_component(_name ${_file} NAME)
    if(_name MATCHES "^(pre|post)(inst|rm)$|^config$")
      file(CHMOD ${_file} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD ${_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
  # Debug symbols are fetched rarely and are most of the bytes to pack: xz's fastest level
  # packs them in a sixth of the time for about a tenth more size.
  set(_level)
  if(_deb MATCHES "\\.ddeb$")
    set(_level -z1)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CPACK_QEL_SOURCE_DATE_EPOCH}
            dpkg-deb --root-owner-group -Zxz ${_level} --build ${_work} ${_deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE_RECURSE ${_work})
