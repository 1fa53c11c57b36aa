# Every ctest test of every tree has a time limit (the TIMEOUT property), so that a test that
# hangs fails, and is named, instead of holding the run up: ctest's own default is 10^7 s. On a
# timeout ctest ends the test's whole process tree (a Wine program and its wine included). The
# limit is many times the longest test on a busy 2-core machine (an end-to-end test under Wine, a
# transcript comparison in the sanitized build: a few seconds each), so that only a hang reaches
# it. The test every_test_has_a_time_limit (tests/check-time-limits.py) holds that none lacks one.
set(QV_TEST_TIMEOUT 300)

include(GoogleTest)

# qv_discover_tests(TARGET [TEST_PREFIX PREFIX] [LABELS LABEL...]): each GoogleTest case of
# TARGET a ctest test with the time limit, found when ctest runs. Discovery runs the program
# once; under Wine on a busy machine that can take longer than discovery's default 5 s.
function(qv_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 QV "" "TEST_PREFIX" "LABELS")
  set(prefix)
  if(QV_TEST_PREFIX)
    set(prefix TEST_PREFIX ${QV_TEST_PREFIX})
  endif()
  set(labels)
  if(QV_LABELS)
    set(labels LABELS ${QV_LABELS})
  endif()
  gtest_discover_tests(${target} ${prefix} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${QV_TEST_TIMEOUT} ${labels})
endfunction()

# Gives every add_test test of the current directory that has no TIMEOUT of its own the limit.
function(qv_limit_directory_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT limit)
    if(NOT limit)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${QV_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()

# qv_limit_tests_here(): called at the top of a directory that adds tests; once the directory's
# CMakeLists.txt (and what it includes) has been read, each of its tests gets the limit.
macro(qv_limit_tests_here)
  cmake_language(DEFER CALL qv_limit_directory_tests)
endmacro()
