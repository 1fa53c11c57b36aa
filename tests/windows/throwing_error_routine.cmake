# The end-to-end tests once more, under an error routine that throws as hosts built with the
# platform compiler do (host_standin/throwing_libmex.cmake): module_tests' objects linked again
# into throwing-host/, beside the clang-cl libmex.dll and a copy of libmx.dll. Windows takes a
# program's DLLs from its own folder first, and the module file it loads then binds to the DLLs
# already loaded, so every error of these tests is thrown through the module's frames unless a
# test asks for longjmp. Every test here is named throwing.*; the module file is the one
# QV_MODULE_FILE names, or this build's:
#   QV_MODULE_FILE=/path/to/other.mexw32 ctest --test-dir build/windows32 -R '^throwing[.]'
add_executable(throwing_module_tests $<TARGET_OBJECTS:module_tests>)
set_target_properties(throwing_module_tests PROPERTIES OUTPUT_NAME module_tests
  RUNTIME_OUTPUT_DIRECTORY ${QV_THROWING_HOST_DIR})
target_link_libraries(throwing_module_tests PRIVATE quorvane_host_standin GTest::gtest GTest::gtest_main)
add_dependencies(throwing_module_tests quorvane_throwing_host quorvane_sfun_autodoc)
qv_discover_tests(throwing_module_tests TEST_PREFIX throwing. LABELS end_to_end)

# Here the cases that throw must run, not skip as they do beside the mingw libmex.
add_test(NAME throwing.errors_leave_by_exception
  COMMAND throwing_module_tests --gtest_filter=*ByException*:*ErrorRoutineThatThrows*)
set_tests_properties(throwing.errors_leave_by_exception PROPERTIES LABELS end_to_end
  PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9]" FAIL_REGULAR_EXPRESSION "SKIPPED|FAILED")

# The throwing libmex lists its exception handler for the system, which runs no other.
add_test(NAME throwing.libmex_lists_its_handler
  COMMAND bash -c [[
    set -e
    headers=$("$1" --file-headers --coff-load-config "$2")
    ! grep -q IMAGE_DLL_CHARACTERISTICS_NO_SEH <<<"$headers" || { echo "$2 is marked as having no SEH handlers"; exit 1; }
    grep -E 'SEHandlerCount: [1-9]' <<<"$headers" || { echo "$2 lists no SEH handler"; exit 1; }
  ]] check ${QV_LLVM_READOBJ} ${QV_THROWING_LIBMEX})
