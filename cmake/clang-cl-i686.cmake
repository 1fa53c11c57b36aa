# 32-bit Windows cross build of the module file alone with Debian's clang in its MSVC mode
# (clang-cl, the platform compiler's ABI), linked by lld-link: the build that can mark every
# indirect call for the process's control-flow guard. There is no MSVC C or C++ library on
# this machine and the module needs none; the tests, the stand-in and the tools come from the
# windows32 (mingw-w64) tree and load this tree's module file by name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QV_CLANG_CL_TARGET i686-pc-windows-msvc)
find_program(CMAKE_CXX_COMPILER NAMES clang-cl-14 clang-cl REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link-14 lld-link REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib-14 llvm-lib REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc-14 llvm-rc REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt-14 llvm-mt)
find_program(QV_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
set(CMAKE_CXX_COMPILER_TARGET ${QV_CLANG_CL_TARGET})

# No system headers or libraries exist for this target here: the compiler's own headers are all
# the module includes, and CMake's checks of the compiler build a library rather than a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
# Debug information as DWARF (the module's own -gdwarf) and no CodeView, whose object records
# name the build folder.
set(CMAKE_MSVC_DEBUG_INFORMATION_FORMAT "")
set(CMAKE_CXX_FLAGS_INIT "/X /Zl /arch:SSE2")
