# Header-only libraries that Debian installs under /usr/include, for the native and the Windows
# cross builds alike. The cross compiler must not search /usr/include itself (its C library
# headers are the host machine's), so each library gets an include folder of its own in the build
# tree that holds only a link to the library's own folder.
#   qv_debian_header_library(TARGET FOLDER HEADER): TARGET is an INTERFACE library whose users
#   include <FOLDER/...>; HEADER, a file under FOLDER, must exist.
function(qv_debian_header_library target folder header)
  find_path(QV_${target}_ROOT NAMES ${folder}/${header} PATHS /usr/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(include ${CMAKE_BINARY_DIR}/debian-headers/${target})
  file(MAKE_DIRECTORY ${include})
  file(CREATE_LINK ${QV_${target}_ROOT}/${folder} ${include}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include})
endfunction()
