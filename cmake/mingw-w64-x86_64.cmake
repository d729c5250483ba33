# Cross build for Windows x64 with MinGW-w64 (posix thread model), against the
# libraries that scripts/windows-deps builds:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DLUU_WINDOWS_PREFIX="$(scripts/windows-deps --print-prefix)"
# (scripts/windows-build does both). Programs and tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUU_WINDOWS_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUU_WINDOWS_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUU_WINDOWS_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${LUU_WINDOWS_HOST}-windres)

if(NOT LUU_WINDOWS_PREFIX AND DEFINED ENV{LUU_WINDOWS_PREFIX})
  set(LUU_WINDOWS_PREFIX "$ENV{LUU_WINDOWS_PREFIX}")
endif()
if(NOT LUU_WINDOWS_PREFIX)
  message(FATAL_ERROR "LUU_WINDOWS_PREFIX: the prefix of the Windows libraries (scripts/windows-deps --print-prefix)")
endif()
set(LUU_WINDOWS_PREFIX "${LUU_WINDOWS_PREFIX}" CACHE PATH "Prefix of the Windows libraries (scripts/windows-deps)")
# try_compile projects read this file again: hand them the prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUU_WINDOWS_PREFIX)

# Libraries, headers and packages come from the prefix and the compiler's own
# tree only; programs (pkg-config, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${LUU_WINDOWS_PREFIX} /usr/${LUU_WINDOWS_HOST})
set(CMAKE_PREFIX_PATH ${LUU_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the prefix's .pc files, none of the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${LUU_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Programs built here run under wine, with a wine prefix of the build tree
# (never the caller's) and the libraries' DLLs on its search path.
find_program(LUU_WINE NAMES wine wine64)
if(LUU_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all
    WINEPATH=${LUU_WINDOWS_PREFIX}/bin ${LUU_WINE})
endif()
