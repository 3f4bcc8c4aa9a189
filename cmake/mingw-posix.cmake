# Shared part of the MinGW-w64 cross toolchains (Debian's packages, the
# posix thread model: its libstdc++ has std::thread and std::mutex).
# The including file sets ZARVEL_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR.
#
# ZARVEL_WINDOWS_DEPS: install prefix of the libraries built for the target
# (libpng); searched after the compiler's own sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)  # Windows 7 and later

set(CMAKE_C_COMPILER ${ZARVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARVEL_MINGW_TRIPLE}-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARVEL_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${ZARVEL_MINGW_TRIPLE})
if(ZARVEL_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZARVEL_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib (and whatever else is found) as static archives, so the DLL needs no
# DLL of a MinGW package.
set(ZLIB_USE_STATIC_LIBS ON)

# The C and C++ runtimes of the compiler (libgcc, libstdc++, winpthreads) are
# linked in: the plug-in and the tools import only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
