# Settings that every target of ours carries: strict warnings and, in the sanitizer build,
# AddressSanitizer with UndefinedBehaviorSanitizer. Target-scoped on purpose, so third-party
# code found through find_package is untouched. Whether a warning stops the build is the
# preset's choice (CMAKE_COMPILE_WARNING_AS_ERROR in dev, asan and CI), never a release
# build's: a new compiler's new warning must not break someone who only builds the program.
set(QEL_CXX_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align)
set(QEL_C_WARNING_FLAGS -Wall -Wextra)
set(QEL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer)

function(qel_project_target target)
  target_compile_options(${target} PRIVATE ${QEL_CXX_WARNING_FLAGS})
  if(QEL_SANITIZE)
    target_compile_options(${target} PRIVATE ${QEL_SANITIZE_FLAGS} -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# C sources (test doubles) get the C flavour of the same rules.
function(qel_project_c_target target)
  target_compile_options(${target} PRIVATE ${QEL_C_WARNING_FLAGS})
  if(QEL_SANITIZE)
    target_compile_options(${target} PRIVATE ${QEL_SANITIZE_FLAGS})
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
