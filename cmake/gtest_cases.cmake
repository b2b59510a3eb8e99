# A GoogleTest program as one ctest test per case, named PREFIX.Suite.Case: the totals then
# count cases, a failure names its case, and `ctest -R` picks one. ctest lists the cases when it
# starts (through the emulator, Wine, for the Windows build), so a build never runs a test
# program.
#
#   qor_gtest_cases(TARGET PREFIX [DESKTOP] [ARGS arg...] [ENVIRONMENT var=value])
#
# ARGS follow the case filter on each command line; DESKTOP: under Wine the case takes its turn
# on the shared desktop (see wine_desktop in the top CMakeLists.txt).
include(GoogleTest)
function(qor_gtest_cases target prefix)
  cmake_parse_arguments(ARG "DESKTOP" "ENVIRONMENT" "ARGS" ${ARGN})
  set(properties)
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  if(WIN32 AND ARG_DESKTOP)
    list(APPEND properties RESOURCE_LOCK wine_desktop)
  endif()
  # A cold Wine prefix takes a while to start the first listing.
  gtest_discover_tests(${target} TEST_PREFIX ${prefix}. EXTRA_ARGS ${ARG_ARGS}
                       PROPERTIES ${properties} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
endfunction()
