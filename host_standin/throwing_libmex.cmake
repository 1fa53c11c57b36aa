# libmex.dll as hosts built with the platform compiler have it: the error routine built with
# clang-cl, whose mexErrMsgTxt throws a C++ exception of the platform's ABI. The throw calls the
# runtime's _CxxThrowException, which raises an SEH exception; the system walks the thread's
# chain of handler registrations (FS:[0]) to the catch in callModuleInto, whose handler is the
# runtime's __CxxFrameHandler3, and unwinds the module's frames on the way, which register none.
# It is linked with lld-link against import libraries of our own lists, without any C runtime,
# into throwing-host/ beside a copy of libmx.dll, where the test programs of
# tests/windows/throwing_error_routine.cmake load it in place of the mingw one.
find_program(QV_CLANG_CL NAMES clang-cl clang-cl-14 REQUIRED)
find_program(QV_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(QV_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
find_program(QV_LLVM_READOBJ NAMES llvm-readobj llvm-readobj-14 REQUIRED)

set(QV_THROWING_HOST_DIR ${CMAKE_BINARY_DIR}/throwing-host)
set(QV_THROWING_LIBMEX ${QV_THROWING_HOST_DIR}/libmex.dll)
set(QV_THROWING_HOST_DIR ${QV_THROWING_HOST_DIR} PARENT_SCOPE)  # for the tests' copies
set(QV_THROWING_LIBMEX ${QV_THROWING_LIBMEX} PARENT_SCOPE)
set(work ${CMAKE_CURRENT_BINARY_DIR}/throwing-libmex)
file(MAKE_DIRECTORY ${work} ${QV_THROWING_HOST_DIR})

# No hosted header is there to be found: the sources declare what they take from the runtime
# DLL. /EHs without c: the routine is an extern "C" function that throws. Paths begin with a
# slash, which clang-cl reads as an option: the source comes after --.
set(flags --target=i686-pc-windows-msvc /nologo /c /std:c++20 /O2 /EHs /EHc- /GS- /Zl ${QV_CLANG_CL_COMMAND_WARNINGS}
  /DQV_BUILDING_ERROR_ROUTINE /I${PROJECT_SOURCE_DIR})
set(objects)
foreach(source error_routine clang_cl_runtime)
  set(object ${work}/${source}.obj)
  add_custom_command(OUTPUT ${object}
    COMMAND ${QV_CLANG_CL} ${flags} /Fo${object} /clang:-MD /clang:-MF${work}/${source}.d /clang:-MT${object}
            -- ${CMAKE_CURRENT_SOURCE_DIR}/${source}.cpp
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}.cpp
    DEPFILE ${work}/${source}.d
    COMMENT "clang-cl ${source}.cpp"
    VERBATIM)
  list(APPEND objects ${object})
endforeach()

set(importLibraries)
foreach(list vcruntime140 libmx_error_routine)
  set(importLibrary ${work}/${list}.lib)
  add_custom_command(OUTPUT ${importLibrary}
    COMMAND ${QV_LLVM_DLLTOOL} -m i386 -k -d ${CMAKE_CURRENT_SOURCE_DIR}/${list}.def -l ${importLibrary}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${list}.def
    VERBATIM)
  list(APPEND importLibraries ${importLibrary})
endforeach()

# /safeseh: the handler table of the load configuration (clang_cl_runtime.cpp). /noentry: nothing
# to initialise. The exports: mexErrMsgTxt from the module's own list, and the control API.
add_custom_command(OUTPUT ${QV_THROWING_LIBMEX}
  COMMAND ${QV_LLD_LINK} /nologo /dll /noentry /nodefaultlib /machine:x86 /safeseh
          /def:${PROJECT_SOURCE_DIR}/host/libmex.def /out:${QV_THROWING_LIBMEX} /implib:${work}/libmex.lib
          ${objects} ${importLibraries}
  DEPENDS ${objects} ${importLibraries} ${PROJECT_SOURCE_DIR}/host/libmex.def
  COMMENT "lld-link throwing-host/libmex.dll"
  VERBATIM)
add_custom_command(OUTPUT ${QV_THROWING_HOST_DIR}/libmx.dll
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quorvane_standin_mx> ${QV_THROWING_HOST_DIR}/libmx.dll
  DEPENDS quorvane_standin_mx $<TARGET_FILE:quorvane_standin_mx>
  VERBATIM)
add_custom_target(quorvane_throwing_host ALL DEPENDS ${QV_THROWING_LIBMEX} ${QV_THROWING_HOST_DIR}/libmx.dll)
