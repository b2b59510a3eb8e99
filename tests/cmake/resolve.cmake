# The link handoff in a process where another host plugin reports a state: a stand-in plugin
# file "other.plg" is loaded next to the test.
add_executable(resolve_handoff_test ${PROJECT_SOURCE_DIR}/tests/resolve/handoff_test.cpp
               ${PROJECT_SOURCE_DIR}/tests/unit/test_main.cpp)
qor_target_options(resolve_handoff_test)
target_link_libraries(resolve_handoff_test PRIVATE qorplugin qorplatform_testing gtest)
set_target_properties(resolve_handoff_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_library(resolve_state_plugin SHARED ${PROJECT_SOURCE_DIR}/tests/hostlocate/state_module.cpp)
qor_target_options(resolve_state_plugin)
target_compile_options(resolve_state_plugin PRIVATE -fvisibility=hidden)
target_compile_definitions(resolve_state_plugin PRIVATE QOR_TEST_STATE=3)
set_target_properties(resolve_state_plugin PROPERTIES
  PREFIX "" OUTPUT_NAME other SUFFIX .plg NO_SONAME ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/resolve_state
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/resolve_state
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/resolve_state/lib)
if(WIN32)
  target_sources(resolve_state_plugin PRIVATE ${PROJECT_SOURCE_DIR}/tests/hostlocate/state_module.def)
  target_link_options(resolve_state_plugin PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
endif()
add_dependencies(resolve_handoff_test resolve_state_plugin)
qor_gtest_cases(resolve_handoff_test resolve_handoff ENVIRONMENT "QOR_TEST_TMP=${QOR_TEST_TMP}")
