# Windows x86 (32-bit) cross build with MinGW-w64.
#   cmake -S . -B build/windows/x86 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR X86)
set(ZARVEL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-posix.cmake)

# Floating point in SSE2 registers as on x64, not on the x87 stack, whose
# 80-bit intermediates round differently. Hosts may call in with the stack
# aligned to 4 bytes only: functions that keep SSE values on the stack
# realign it themselves.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
