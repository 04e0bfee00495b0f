# Cross-compiles the macOS program for Intel Macs (x86-64) with Zig; see zig-macos.cmake.
set(VELMO_MACOS_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
