# Builds the Linux executables so that they run on glibc 2.31 and later:
# compiled against the C headers of a Debian 11 root (VELMO_GLIBC_SYSROOT,
# made by scripts/bullseye-root.sh) and linked against its C library, while
# the C++ headers and static C++ runtime stay this compiler's own.
#
#   velmo_glibc_sysroot_compile(target...)   the old C headers
#   velmo_glibc_sysroot_link(target...)      the old C library, start files
#                                            and cmake/glibc_floor_linux.cpp

# The compiler's own header folders: the C++ library's and those of the
# compiler itself (<stddef.h> and the like), in its order. The machine's C
# headers are left out (-nostdinc) and the root's named after them; --sysroot
# alone would not do, as it would look for the C++ headers inside the root
# too, and the cross compiler's C headers are not under the sysroot.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -E -x c++ -v -
  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE _velmo_search
  RESULT_VARIABLE _velmo_status)
if(NOT _velmo_status EQUAL 0)
  message(FATAL_ERROR "cannot ask ${CMAKE_CXX_COMPILER} for its header folders")
endif()
string(REGEX MATCH "#include <...> search starts here:\n(.*)\nEnd of search list" _ "${_velmo_search}")
string(REPLACE "\n" ";" _velmo_dirs "${CMAKE_MATCH_1}")
set(VELMO_COMPILER_HEADER_DIRS "")
foreach(_dir ${_velmo_dirs})
  string(STRIP "${_dir}" _dir)
  if(_dir MATCHES "/c\\+\\+/" OR _dir MATCHES "/gcc(-cross)?/[^/]+/[0-9]+/include(-fixed)?$")
    get_filename_component(_dir "${_dir}" REALPATH)
    list(APPEND VELMO_COMPILER_HEADER_DIRS "${_dir}")
  endif()
endforeach()
if(NOT VELMO_COMPILER_HEADER_DIRS MATCHES "/c\\+\\+/")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} names no C++ header folder")
endif()

if(NOT CMAKE_LIBRARY_ARCHITECTURE)
  message(FATAL_ERROR "VELMO_GLIBC_SYSROOT needs the multiarch name of the target (CMAKE_LIBRARY_ARCHITECTURE)")
endif()
set(_velmo_libdir "${VELMO_GLIBC_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT EXISTS "${_velmo_libdir}/crt1.o" OR NOT EXISTS "${VELMO_GLIBC_SYSROOT}/usr/include/stdio.h")
  message(FATAL_ERROR "VELMO_GLIBC_SYSROOT ${VELMO_GLIBC_SYSROOT} holds no C library for ${CMAKE_LIBRARY_ARCHITECTURE}")
endif()

# The headers of the libraries the program takes from this machine
# (nlohmann/json, OpenSSL with its per-architecture configuration), each in a
# folder of its own, since the machine's /usr/include is no longer searched.
set(_velmo_third "${CMAKE_BINARY_DIR}/third-party-include")
set(_velmo_arch_include "${CMAKE_BINARY_DIR}/third-party-arch-include")
file(MAKE_DIRECTORY ${_velmo_third} ${_velmo_arch_include})
foreach(_link nlohmann openssl)
  if(NOT EXISTS ${_velmo_third}/${_link})
    file(CREATE_LINK /usr/include/${_link} ${_velmo_third}/${_link} SYMBOLIC)
  endif()
endforeach()
if(NOT EXISTS ${_velmo_arch_include}/openssl)
  file(CREATE_LINK /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/openssl ${_velmo_arch_include}/openssl SYMBOLIC)
endif()

set(VELMO_GLIBC_COMPILE_OPTIONS -nostdinc)
foreach(_dir ${VELMO_COMPILER_HEADER_DIRS}
        ${VELMO_GLIBC_SYSROOT}/usr/include/${CMAKE_LIBRARY_ARCHITECTURE} ${VELMO_GLIBC_SYSROOT}/usr/include
        ${_velmo_third} ${_velmo_arch_include})
  list(APPEND VELMO_GLIBC_COMPILE_OPTIONS "SHELL:-isystem ${_dir}")
endforeach()

function(velmo_glibc_sysroot_compile)
  foreach(_target ${ARGN})
    target_compile_options(${_target} PRIVATE ${VELMO_GLIBC_COMPILE_OPTIONS})
  endforeach()
endfunction()

# The compiler searches its own library folders, which hold this machine's
# newer C library, before the root's; so the root's start files (-B) and
# library folders (-L) are named first. OpenSSL's and the C++ runtime's
# static libraries still come from this machine.
function(velmo_glibc_sysroot_link)
  foreach(_target ${ARGN})
    target_sources(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/glibc_floor_linux.cpp)
    # The C library named first comes first in the loader's search, so
    # symbols are found there at once and not after libpthread's.
    target_link_options(${_target} PRIVATE --sysroot=${VELMO_GLIBC_SYSROOT}
      -B${_velmo_libdir}/ -L${_velmo_libdir} -L${VELMO_GLIBC_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE} -Wl,-lc)
  endforeach()
endfunction()
