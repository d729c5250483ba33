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

# Installed programs and libraries find their libraries beside them.
set_target_properties(LUUtilities PROPERTIES INSTALL_RPATH "$ORIGIN")
if(LUU_STANDALONE_HOST)
  set_target_properties(lusearch PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(HostBindingsStandalone PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
