# The project's shared libraries export what their sources declare for export and, on ELF systems,
# nothing else (cmake/LUUExports.map: none of the C++ library's template instantiations).
function(luu_exports target)
  if(NOT WIN32 AND NOT APPLE)
    set(map ${PROJECT_SOURCE_DIR}/cmake/LUUExports.map)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
