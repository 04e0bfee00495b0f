# GoogleTest built from the sources Debian ships, for the cross builds whose
# unit tests link against the target's own C++ runtime (Windows, macOS).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
