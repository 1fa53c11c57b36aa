# Compiler warnings, the one place they are set. Every target of the project's made after this is
# included links qv_warnings (link_libraries below); the module file, its memory routines, the
# benchmarks' floor built as the module is and the record layout program built against its
# headers link qv_module_warnings, which adds the checks of conversions and of switches over an
# enumeration. Warnings are errors in every build (COMPILE_WARNING_AS_ERROR: -Werror, or /WX for
# clang-cl); `cmake --compile-no-warning-as-error` turns that off for one configure.
set(CMAKE_COMPILE_WARNING_AS_ERROR ON)
# clang-cl's -Wall is -Weverything; /W4 is clang's -Wall -Wextra. The throwing libmex
# (host_standin/throwing_libmex.cmake) is compiled by clang-cl in a command of its own, outside
# any target: it takes these, as errors, from QV_CLANG_CL_COMMAND_WARNINGS.
set(QV_CLANG_CL_WARNINGS /W4 -Wpedantic -Wshadow)
set(QV_CLANG_CL_COMMAND_WARNINGS ${QV_CLANG_CL_WARNINGS} /WX)
add_library(qv_warnings INTERFACE)
if(MSVC)
  target_compile_options(qv_warnings INTERFACE ${QV_CLANG_CL_WARNINGS})
else()
  target_compile_options(qv_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
endif()
add_library(qv_module_warnings INTERFACE)
target_compile_options(qv_module_warnings INTERFACE -Wconversion -Wsign-conversion -Wswitch-enum)
target_link_libraries(qv_module_warnings INTERFACE qv_warnings)
link_libraries(qv_warnings)
