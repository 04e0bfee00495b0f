# The macOS build (toolchains aarch64-macos.cmake and x86_64-macos.cmake):
# OpenSSL's static libraries built for the target, the executable's link,
# and the unit tests, compiled and linked but not run, as no Mac is here:
# a link against macOS 11's libSystem proves that every call exists there.
if(NOT VELMO_MACOS_OPENSSL OR NOT EXISTS ${VELMO_MACOS_OPENSSL}/lib/libcrypto.a)
  message(FATAL_ERROR "VELMO_MACOS_OPENSSL must name OpenSSL built for this target (scripts/macos-openssl.sh)")
endif()
target_include_directories(velmo_core SYSTEM PUBLIC ${VELMO_MACOS_OPENSSL}/include)
target_link_libraries(velmo_core PUBLIC ${VELMO_MACOS_OPENSSL}/lib/libssl.a ${VELMO_MACOS_OPENSSL}/lib/libcrypto.a)

# The linker drops what nothing refers to; the C++ runtime is linked in, so
# the program needs libSystem alone. The linker signs what it writes
# (arm64), so the file must not change afterwards: the release executable's
# local symbols (four fifths of the table, a quarter of the file) are left
# out by the linker itself (-s), never by a strip run after it.
target_link_options(velmo-cli PRIVATE -Wl,-dead_strip)
if(VELMO_STRIP AND CMAKE_BUILD_TYPE STREQUAL "Release")
  target_link_options(velmo-cli PRIVATE -s)
endif()

if(VELMO_BUILD_TESTS AND EXISTS /usr/src/googletest/CMakeLists.txt)
  include(cmake/googletest.cmake)
  velmo_cross_test_program(velmo_unit_tests ${CMAKE_SOURCE_DIR}/tests/unit)
endif()
