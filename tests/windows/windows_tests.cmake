# Windows build of the tests (included from tests/CMakeLists.txt). GoogleTest is built from its
# sources with the cross compiler and made the answer to the find_package(GTest) that follows,
# so the end-to-end and unit tests below are the very sources and targets of the Linux build.
set(QV_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH "GoogleTest sources to build for Windows")
if(NOT EXISTS ${QV_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${QV_GTEST_SOURCE_DIR} (Debian package googletest)")
endif()
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # GoogleTest's own Windows threads
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${QV_GTEST_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
  "# GoogleTest is built in this tree (tests/windows/windows_tests.cmake).\n")
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config-version.cmake
  "set(PACKAGE_VERSION ${GOOGLETEST_VERSION})\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")

# Test programs may get memory above 2 GiB, as a large-address-aware host process does.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--large-address-aware")

# The Wine prefix is made while building, so no test (nor test discovery, which has a short
# time limit) pays for creating it.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/wineprefix/.qv-ready
  COMMAND ${PROJECT_SOURCE_DIR}/tools/wine-run.sh --prepare ${CMAKE_BINARY_DIR}
  COMMENT "Wine prefix in ${CMAKE_BINARY_DIR}/wineprefix"
  VERBATIM)
add_custom_target(quorvane_wine_prefix ALL DEPENDS ${CMAKE_BINARY_DIR}/wineprefix/.qv-ready)

# ---- The form of the module file ------------------------------------------------------------
set(QV_FORM_CHECK ${CMAKE_CURRENT_LIST_DIR}/check-module-form.sh)
add_test(NAME module_form COMMAND bash ${QV_FORM_CHECK} pe ${QV_OBJDUMP} $<TARGET_FILE:quorvane_sfun_autodoc>)

# Copies of the module with one defect each: the check must name that defect.
set(QV_FIXTURE_DEF ${CMAKE_CURRENT_BINARY_DIR}/form-fixtures/libmx-extra.def)
set(QV_FIXTURE_IMPORTS ${CMAKE_CURRENT_BINARY_DIR}/form-fixtures/libmx-extra.dll.a)
file(WRITE ${QV_FIXTURE_DEF} "LIBRARY libmx.dll\nEXPORTS\nmxFree\n")
add_custom_command(OUTPUT ${QV_FIXTURE_IMPORTS}
  COMMAND ${QV_DLLTOOL} --input-def ${QV_FIXTURE_DEF} --dllname libmx.dll --output-lib ${QV_FIXTURE_IMPORTS}
  DEPENDS ${QV_FIXTURE_DEF} VERBATIM)
add_custom_target(quorvane_form_fixture_imports DEPENDS ${QV_FIXTURE_IMPORTS})

# qv_form_fixture(NAME DEFECT EXPECTED_FAULT [C_RUNTIME] [LIBRARIES...]): the module's sources and
# form_fixture.cpp built with QV_FORM_FIXTURE_<DEFECT>, linked as the module is (or, with
# C_RUNTIME, with the compiler's C runtime as an ordinary DLL is).
function(qv_form_fixture name defect expectedFault)
  cmake_parse_arguments(PARSE_ARGV 3 F "C_RUNTIME" "" "LIBRARIES")
  set(target form_fixture_${name})
  list(TRANSFORM QV_MODULE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  add_library(${target} MODULE ${sources} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/form_fixture.cpp
    ${PROJECT_SOURCE_DIR}/module/exports.def)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".mexw32" CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE QV_FORM_FIXTURE_${defect}=1)
  target_compile_options(${target} PRIVATE ${QV_MODULE_CODEGEN})
  if(F_C_RUNTIME)
    target_link_options(${target} PRIVATE -static-libgcc)
  else()
    target_sources(${target} PRIVATE ${QV_MODULE_ENTRY_SOURCE})
    target_link_options(${target} PRIVATE ${QV_MODULE_LINK_OPTIONS})
    target_link_libraries(${target} PRIVATE quorvane_memory_routines)
  endif()
  target_link_libraries(${target} PRIVATE ${F_LIBRARIES} ${QV_HOST_IMPORT_LIBRARIES})
  add_dependencies(${target} quorvane_host_imports quorvane_form_fixture_imports)
  add_test(NAME module_form_catches_${name} COMMAND bash ${QV_FORM_CHECK} pe ${QV_OBJDUMP} $<TARGET_FILE:${target}>)
  set_tests_properties(module_form_catches_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expectedFault}")
endfunction()
qv_form_fixture(extra_export EXTRA_EXPORT "exports \\[_mexFunction qvFixtureExtraExport\\], not only _mexFunction")
qv_form_fixture(foreign_import FOREIGN_IMPORT "imports from user32.dll \\[MessageBeep\\]" LIBRARIES user32)
qv_form_fixture(extra_host_call EXTRA_HOST_CALL "imports \\[mxCalloc mxCreateDoubleMatrix mxFree mxGetM"
  LIBRARIES ${QV_FIXTURE_IMPORTS})
# The module as it would be with the compiler's C runtime start-up code in it.
qv_form_fixture(c_runtime C_RUNTIME "imports from msvcrt.dll \\[" C_RUNTIME)

# The real module with its machine type changed to x86-64 (0x8664).
add_test(NAME module_form_catches_wrong_machine
  COMMAND bash -c [[
    set -e
    copy=$(dirname "$2")/form-fixtures/wrong_machine.mexw32
    mkdir -p "$(dirname "$copy")" && cp "$2" "$copy"
    header=$(od -An -tu4 -j 60 -N 4 "$copy" | tr -d ' ')
    printf '\x64\x86' | dd of="$copy" bs=1 seek=$((header + 4)) conv=notrunc status=none
    bash "$1" pe "$3" "$copy"
  ]] check ${QV_FORM_CHECK} $<TARGET_FILE:quorvane_sfun_autodoc> ${QV_OBJDUMP})
set_tests_properties(module_form_catches_wrong_machine PROPERTIES
  PASS_REGULAR_EXPRESSION "machine type is 0x8664, not 0x14c")
