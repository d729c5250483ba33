# Installation: both libraries, their public headers, lusearch, and a CMake
# package so that a caller can find_package(LUUtilities).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LUU_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/LUUtilities)

# Built against another host (LUU_HOST_TARGET), the package holds the library and the host's
# declarations; that host is installed and exported by its own project.
set(LUU_INSTALLED_TARGETS HostBindings LUUtilities)
if(LUU_STANDALONE_HOST)
  list(APPEND LUU_INSTALLED_TARGETS HostBindingsStandalone HostBindingsStandaloneControls)
endif()
install(TARGETS ${LUU_INSTALLED_TARGETS} EXPORT LUUtilitiesTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(LUU_STANDALONE_HOST)
  install(TARGETS lusearch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

file(GLOB LUU_HOST_HEADERS ${PROJECT_SOURCE_DIR}/HostBindings/include/*.h)
install(FILES ${LUU_HOST_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/LUUtilities/HostBindings)
# The standalone host's controls; nothing of its internals (its stand-ins among them) is installed.
if(LUU_STANDALONE_HOST)
  install(FILES ${PROJECT_SOURCE_DIR}/HostBindings/standalone/StandaloneHost.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/LUUtilities/HostBindings/standalone)
endif()

# The library's public headers: its exported classes (not its internal print or extension classes).
set(LUU_PUBLIC_HEADERS
  LUUtilities/LUUtilitiesExport.h
  LUUtilities/Indexing/LUIndexing.h
  LUUtilities/Indexing/LUIndexingResults.h
  LUUtilities/Trace/LUTrace.h
  LUUtilities/Services/LUOrbConnectionServices.h
  LUUtilities/Merkat/VOKIMerkatWindowName.h)
foreach(header VOKPLMMerkatServices.h VOKPLMMerkatDownloadServices.h)
  if(EXISTS ${PROJECT_SOURCE_DIR}/LUUtilities/Merkat/${header})
    list(APPEND LUU_PUBLIC_HEADERS LUUtilities/Merkat/${header})
  endif()
endforeach()
foreach(header ${LUU_PUBLIC_HEADERS})
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/LUUtilities)
endforeach()

install(EXPORT LUUtilitiesTargets NAMESPACE LUUtilities:: DESTINATION ${LUU_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LUUtilitiesConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/LUUtilitiesConfig.cmake INSTALL_DESTINATION ${LUU_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/LUUtilitiesConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LUUtilitiesConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/LUUtilitiesConfigVersion.cmake
  DESTINATION ${LUU_INSTALL_CMAKEDIR})

# Run paths. Installed programs and libraries find the project's libraries through $ORIGIN, and
# the build tree's through their absolute directories. CMake's own edit of an ELF run path at
# install time (the Ninja generator cannot relink) makes room for the installed value by padding
# the build tree's value with empty entries, which the loader reads as the working directory
# (":::::::", "/build/HostBindings:"): so each installed target is linked with exactly the build
# tree's run path (no empty entry), and the install writes the installed tree's value over it.
# luu_run_paths(TARGET DESTINATION INSTALLED_PATH BUILD_DIRECTORY...)
function(luu_run_paths target destination installed)
  set(built "${ARGN}")
  if(NOT built)
    set(built "${installed}")
  endif()
  # Libraries found outside the system's places (another Open CASCADE, say) stay found, in both trees.
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${built}"
    INSTALL_RPATH_USE_LINK_PATH ON)
  if(NOT built STREQUAL installed)
    string(REPLACE ";" ":" built "${built}")
    install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
  OLD_RPATH \"${built}\" NEW_RPATH \"${installed}\")")
  endif()
endfunction()
if(NOT WIN32)
  # LUUtilities finds the host it links beside it once installed; in the build tree, where that
  # host was built or found.
  if(LUU_STANDALONE_HOST)
    set(LUU_HOST_BUILD_DIRECTORY $<TARGET_FILE_DIR:HostBindingsStandalone>)
  elseif(TARGET ${LUU_HOST_TARGET})
    get_target_property(LUU_HOST_TYPE ${LUU_HOST_TARGET} TYPE)
    if(LUU_HOST_TYPE STREQUAL "SHARED_LIBRARY")
      set(LUU_HOST_BUILD_DIRECTORY $<TARGET_FILE_DIR:${LUU_HOST_TARGET}>)
    endif()
  elseif(IS_ABSOLUTE "${LUU_HOST_TARGET}")
    get_filename_component(LUU_HOST_BUILD_DIRECTORY "${LUU_HOST_TARGET}" DIRECTORY)
  endif()
  luu_run_paths(LUUtilities ${CMAKE_INSTALL_LIBDIR} "$ORIGIN" ${LUU_HOST_BUILD_DIRECTORY})
  if(LUU_STANDALONE_HOST)
    luu_run_paths(HostBindingsStandalone ${CMAKE_INSTALL_LIBDIR} "$ORIGIN")
    luu_run_paths(lusearch ${CMAKE_INSTALL_BINDIR} "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}"
      $<TARGET_FILE_DIR:LUUtilities> $<TARGET_FILE_DIR:HostBindingsStandalone>)
    # The part reader needs none of the project's libraries, only Open CASCADE's.
    luu_run_paths(luu-part-reader ${CMAKE_INSTALL_LIBEXECDIR}/luutilities "")
    if(TARGET luu-part-preview)
      luu_run_paths(luu-part-preview ${CMAKE_INSTALL_LIBEXECDIR}/luutilities "")
    endif()
  endif()
endif()

# Every program and shared library of the build, one path a line in binaries.txt of the build
# tree (tests/packaging/check_run_paths.cmake reads their run paths): listed once every
# directory has defined its targets.
function(luu_list_binaries)
  set(binaries "")
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        string(APPEND binaries "$<TARGET_FILE:${target}>\n")
      endif()
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/binaries.txt CONTENT "${binaries}")
endfunction()
cmake_language(DEFER CALL luu_list_binaries)

# Windows: the shipped programs and DLLs carry version resources, and each installed folder of
# programs holds every DLL they need (cmake/LUUWindowsDlls.cmake): lusearch.exe and the two DLLs
# in BINDIR, the part reader in LIBEXECDIR/luutilities (a folder of its own, so it gets its own
# copies: Windows looks for a program's DLLs beside the program, not beside the DLL that starts
# it). The package (CPack, ZIP) is that tree: unpacked anywhere, it runs.
if(WIN32 AND LUU_STANDALONE_HOST)
  include(LUUVersionInfo)
  luu_version_info(LUUtilities "LUUtilities, the web part search library")
  luu_version_info(HostBindingsStandalone "LUUtilities standalone host")
  luu_version_info(lusearch "lusearch, the command line of LUUtilities")
  luu_version_info(luu-part-reader "LUUtilities part reader")

  # Where the needed DLLs are looked for: the libraries' prefix, then the compiler's runtime
  # folders (libstdc++, libgcc, winpthread), which also hold the import libraries of Windows' own.
  set(LUU_DLL_SEARCH "")
  foreach(prefix ${CMAKE_PREFIX_PATH})
    list(APPEND LUU_DLL_SEARCH ${prefix}/bin)
  endforeach()
  set(LUU_DLL_SYSTEM "")
  if(MINGW)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-search-dirs OUTPUT_VARIABLE dirs RESULT_VARIABLE rc)
    if(rc OR NOT dirs MATCHES "(^|\n)libraries: =?([^\n]*)")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -print-search-dirs named no library folders")
    endif()
    set(dirs "${CMAKE_MATCH_2}")
    if(NOT CMAKE_HOST_WIN32)
      string(REPLACE ":" ";" dirs "${dirs}")
    endif()
    foreach(dir ${dirs})
      get_filename_component(dir "${dir}" ABSOLUTE)
      if(IS_DIRECTORY "${dir}" AND NOT dir IN_LIST LUU_DLL_SYSTEM)
        list(APPEND LUU_DLL_SYSTEM "${dir}")
      endif()
    endforeach()
  endif()
  list(APPEND LUU_DLL_SEARCH ${LUU_DLL_SYSTEM})
  install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/LUUWindowsDlls.cmake\")
foreach(folder \"${CMAKE_INSTALL_BINDIR}\" \"${CMAKE_INSTALL_LIBEXECDIR}/luutilities\")
  luu_install_dlls(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${folder}\" \"${CMAKE_OBJDUMP}\" \"${CMAKE_STRIP}\"
    \"${LUU_DLL_SEARCH}\" \"${LUU_DLL_SYSTEM}\")
endforeach()")

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME LUUtilities)
  set(CPACK_PACKAGE_VENDOR "The LUUtilities project")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME LUUtilities-${PROJECT_VERSION}-win64)
  # What ships is a release: no symbol tables (the runtime's libstdc++ alone is 23 MB with them).
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
