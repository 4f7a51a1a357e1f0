# Settings that every target of ours carries: strict warnings treated as errors and,
# in the sanitizer build, AddressSanitizer with UndefinedBehaviorSanitizer.
# Target-scoped on purpose, so third-party code found through find_package is untouched.
function(qel_project_target target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Werror)
  if(QEL_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# C sources (test doubles) get the C flavour of the same rules.
function(qel_project_c_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(QEL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
