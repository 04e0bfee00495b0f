# Cross-compiles the macOS program for Apple silicon (arm64) with Zig; see zig-macos.cmake.
set(VELMO_MACOS_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
