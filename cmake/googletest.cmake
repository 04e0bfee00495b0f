# GoogleTest built from the sources Debian ships, for the cross builds whose
# unit tests link against the target's own C++ runtime (Windows, macOS).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# A test program of a cross build: the test files in `folder`, with the
# library and GoogleTest's main.
function(velmo_cross_test_program name folder)
  file(GLOB _sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE velmo_core gtest gtest_main)
  target_compile_options(${name} PRIVATE ${VELMO_WARNINGS})
endfunction()
