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

function(qel_instrument target)
  if(QEL_FUZZ)
    target_compile_options(${target} PRIVATE ${QEL_FUZZ_FLAGS})
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  elseif(QEL_SANITIZE)
    target_compile_options(${target} PRIVATE ${QEL_SANITIZE_FLAGS} ${ARGN})
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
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
