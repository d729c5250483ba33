# Every target of the project builds without a warning; LUU_WERROR makes a warning an error
# (on in the project's own builds and CI, off for a plain configure, so that a newer
# compiler's new warning does not stop someone's build of a release).
option(LUU_WERROR "Treat compiler warnings as errors" OFF)
function(luu_warnings target)
  if(MSVC)
    # MSVC (and clang-cl): its level 4, the standard's rules rather than its extensions, the
    # sources read as UTF-8 (they hold UTF-8 text), and __cplusplus as the standard says.
    target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8 /Zc:__cplusplus)
    if(LUU_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    # GCC and clang.
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(LUU_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
