# Cross-compiles for 64-bit Windows with Debian's MinGW-w64. The posix-thread flavour of the compilers,
# because the transfer engine and JUCE use std::thread and std::mutex.
#
#   WAVELIFT_WINDOWS_PREFIX  the install prefixes of the Windows libraries (a CMake list), searched for
#                            packages, libraries and headers next to MinGW's own sysroot.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (WAVELIFT_MINGW_TRIPLE x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${WAVELIFT_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${WAVELIFT_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER ${WAVELIFT_MINGW_TRIPLE}-windres)
set (CMAKE_AR ${WAVELIFT_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set (CMAKE_RANLIB ${WAVELIFT_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again: hand the prefixes on to them.
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WAVELIFT_WINDOWS_PREFIX)

set (CMAKE_FIND_ROOT_PATH /usr/${WAVELIFT_MINGW_TRIPLE} ${WAVELIFT_WINDOWS_PREFIX})
set (CMAKE_PREFIX_PATH ${WAVELIFT_WINDOWS_PREFIX})

# Tools run on the build machine; libraries, headers and packages come from the target only, so nothing
# of the Linux system slips into a Windows link.
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static libraries first, so the programs carry their libraries instead of needing DLLs beside them.
set (CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)
