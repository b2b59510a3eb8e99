# The static analysers over the product code and the tools, with this tree's compile commands:
# clang-tidy (the checks of .clang-tidy) and cppcheck, on both targets (the Windows platform
# files are compiled only there). A finding fails the test. Only the plain trees
# run them: the sanitizer and fuzz trees compile the same sources.
if(NOT QOR_SANITIZE AND NOT QOR_TSAN AND NOT QOR_FUZZ)
  cmake_host_system_information(RESULT QOR_CORES QUERY NUMBER_OF_LOGICAL_CORES)
  math(EXPR QOR_ANALYSE_JOBS "(${QOR_CORES} + 1) / 2")
  set(analysers cppcheck clang-tidy)
  foreach(tool IN LISTS analysers)
    string(REPLACE "-" "_" name ${tool})
    add_test(NAME analyse.${name} COMMAND ${PROJECT_SOURCE_DIR}/tools/analyse.sh ${tool} ${CMAKE_BINARY_DIR})
    # Started first (a high cost), so that the other tests run beside it on the other half of
    # the cores rather than leave it running alone at the end.
    set_tests_properties(analyse.${name} PROPERTIES LABELS analyse PROCESSORS ${QOR_ANALYSE_JOBS}
                         ENVIRONMENT "ANALYSE_JOBS=${QOR_ANALYSE_JOBS}" TIMEOUT 900 COST 10000)
  endforeach()
endif()
