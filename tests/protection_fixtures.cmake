# Module files built as the module file is but for one protection, for the check of the files'
# protections (tools/check-protections.py) to be seen to catch what a copy of the release file
# with an edited header cannot show (tools/test-stages/75-protections.sh builds them):
#   protection_fixture_no_canary    compiled and linked without the stack canary
#   protection_fixture_start_files  linked with the compiler's start files, which run at load
# Each takes the module's own sources, options and properties, so that a change of how the
# module is built changes them too. Built only when asked for.
list(TRANSFORM QV_MODULE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE moduleSources)
foreach(fixture no_canary start_files)
  add_library(protection_fixture_${fixture} MODULE EXCLUDE_FROM_ALL ${moduleSources})
  foreach(property PREFIX SUFFIX CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN INTERPROCEDURAL_OPTIMIZATION
                   INCLUDE_DIRECTORIES COMPILE_OPTIONS LINK_OPTIONS LINK_LIBRARIES LINK_DEPENDS)
    get_target_property(value quorvane_sfun_autodoc ${property})
    if(NOT value STREQUAL "value-NOTFOUND")
      set_property(TARGET protection_fixture_${fixture} PROPERTY ${property} "${value}")
    endif()
  endforeach()
endforeach()
# The last of the stack-protector options is the one that holds, in the compile and again in
# the link's code generation.
target_compile_options(protection_fixture_no_canary PRIVATE -fno-stack-protector)
target_link_options(protection_fixture_no_canary PRIVATE -fno-stack-protector)
get_target_property(linkOptions protection_fixture_start_files LINK_OPTIONS)
list(REMOVE_ITEM linkOptions -nostartfiles)
set_property(TARGET protection_fixture_start_files PROPERTY LINK_OPTIONS "${linkOptions}")
