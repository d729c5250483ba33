# The manifest of the project's programs on Windows (cmake/windows/program.manifest), the program's
# resource 1 of type RT_MANIFEST, which the system reads when it starts the program:
#  - longPathAware: paths may pass MAX_PATH where the system allows it (the programs hand every
#    path to the system in the long form, "\\?\...", anyway);
#  - no activeCodePage: every name and text reaches the system in UTF-16 through its wide calls, so
#    a UTF-8 code page would change nothing of the programs' own; it would change only the C
#    runtime's narrow functions, which msvcrt does not support in UTF-8, and it is not the DLLs'
#    to choose for the application that loads them;
#  - the invoker's rights (no elevation), and Windows 10 and 11 as the systems it is made for.
function(luu_windows_program target)
  if(NOT WIN32)
    return()
  endif()
  set(LUU_PROGRAM_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest)
  set(resource ${CMAKE_BINARY_DIR}/windows-program-manifest.rc)
  file(CONFIGURE OUTPUT ${resource} CONTENT "1 24 \"@LUU_PROGRAM_MANIFEST@\"\n" @ONLY)
  target_sources(${target} PRIVATE ${resource})
  set_property(SOURCE ${resource} APPEND PROPERTY OBJECT_DEPENDS ${LUU_PROGRAM_MANIFEST})
endfunction()
