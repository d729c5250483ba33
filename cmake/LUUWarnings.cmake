# Every target of the project builds without a warning; LUU_WERROR makes a warning an error
# (on in the project's own builds and CI, off for a plain configure, so that a newer
# compiler's new warning does not stop someone's build of a release).
option(LUU_WERROR "Treat compiler warnings as errors" OFF)
function(luu_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(LUU_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
