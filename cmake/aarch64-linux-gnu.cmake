# Cross-compiles the Linux program for 64-bit ARM with Debian's cross
# compiler; OpenSSL's arm64 static libraries come from Debian's multiarch
# package (libssl-dev:arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
# The tests and benchmarks run the program under qemu's user-mode emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# lld links for every target, but the cross compiler looks for it under the
# target's prefix (aarch64-linux-gnu-ld.lld) or in a -B folder.
set(VELMO_CROSS_LLD_DIR ${CMAKE_BINARY_DIR}/cross-lld)
file(MAKE_DIRECTORY ${VELMO_CROSS_LLD_DIR})
if(NOT EXISTS ${VELMO_CROSS_LLD_DIR}/ld.lld)
  file(CREATE_LINK /usr/bin/ld.lld ${VELMO_CROSS_LLD_DIR}/ld.lld SYMBOLIC)
endif()
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -B${VELMO_CROSS_LLD_DIR}/")
