# Settings that every target of ours carries: strict warnings and, in the sanitizer build,
# AddressSanitizer with UndefinedBehaviorSanitizer; in the fuzz build (clang) those two and
# libFuzzer's coverage instrumentation, so that a fuzzer that links our libraries is guided
# by their code too (qel_fuzz_target links libFuzzer itself). Target-scoped on purpose, so
# third-party code found through find_package is untouched. Whether a warning stops the build is the
# preset's choice (CMAKE_COMPILE_WARNING_AS_ERROR in dev, asan and CI), never a release
# build's: a new compiler's new warning must not break someone who only builds the program.
set(QEL_CXX_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align)
set(QEL_C_WARNING_FLAGS -Wall -Wextra)
set(QEL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer)
set(QEL_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                   -fno-omit-frame-pointer)
# Every other build is hardened as Debian's dpkg-buildflags hardens a package (stack
# protector, fortified libc calls, read-only relocations, position-independent programs),
# with immediate binding on top, so that what we ship is what lintian expects of a package.
# The sanitizers bring checks of their own and do not mix with fortified calls. Fortifying
# needs an optimised build, and is left to the caller's flags when they already choose it.
set(QEL_HARDENING_FLAGS -fstack-protector-strong -Wformat -Werror=format-security)
if(NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  list(APPEND QEL_HARDENING_FLAGS
       $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
endif()
set(QEL_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)
include(CheckPIESupported)
check_pie_supported()
# Debug information and __FILE__ name the build folder and the sources by their place in
# the tree, not by where the tree lies: two builds in different folders give the same
# bytes. The build tree's own map comes last, so it wins for a build tree inside the sources.
set(QEL_FILE_PREFIX_MAPS -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                         -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)

function(qel_instrument target)
  if(QEL_FUZZ)
    target_compile_options(${target} PRIVATE ${QEL_FUZZ_FLAGS})
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  elseif(QEL_SANITIZE)
    target_compile_options(${target} PRIVATE ${QEL_SANITIZE_FLAGS} ${ARGN})
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  else()
    target_compile_options(${target} PRIVATE ${QEL_HARDENING_FLAGS})
    target_link_options(${target} PRIVATE ${QEL_HARDENING_LINK_FLAGS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_compile_options(${target} PRIVATE ${QEL_FILE_PREFIX_MAPS})
endfunction()

function(qel_project_target target)
  target_compile_options(${target} PRIVATE ${QEL_CXX_WARNING_FLAGS})
  qel_instrument(${target} -fno-sanitize-recover=undefined)
endfunction()

# C sources (test doubles) get the C flavour of the same rules.
function(qel_project_c_target target)
  target_compile_options(${target} PRIVATE ${QEL_C_WARNING_FLAGS})
  qel_instrument(${target})
endfunction()
