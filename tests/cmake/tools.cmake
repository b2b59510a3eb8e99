# The tools' command line: the shared parser, and the reference host's refusals before it
# loads a plugin, on both targets.
add_executable(qor_args_test ${PROJECT_SOURCE_DIR}/tests/tools/args_test.cpp)
qor_target_options(qor_args_test)
target_link_libraries(qor_args_test PRIVATE qor_args gtest gtest_main)
qor_gtest_cases(qor_args_test args)

add_test(NAME refhost_cli
         COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/refhost_cli_test.sh $<TARGET_FILE:refhost> $<TARGET_FILE:QOR>
                 ${QOR_TEST_TMP}/refhost_cli ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(refhost_cli PROPERTIES TIMEOUT 120)
