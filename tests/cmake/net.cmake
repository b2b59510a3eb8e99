# The scripted loopback peer and the recording host for tests of the connection layer and
# the transfer engine.
add_library(qor_scripted_server STATIC ${PROJECT_SOURCE_DIR}/tests/support/scripted_server.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/engine_fixture.cpp)
qor_target_options(qor_scripted_server)
target_link_libraries(qor_scripted_server PUBLIC qorplugin qorplatform_testing gtest)
target_link_libraries(qor_unit PRIVATE qor_scripted_server)

# The engine through a real HTTP proxy: tinyproxy on a free loopback port for the test's run.
add_executable(qor_proxy_test ${PROJECT_SOURCE_DIR}/tests/proxy/proxy_test.cpp
               ${PROJECT_SOURCE_DIR}/tests/unit/test_main.cpp)
qor_target_options(qor_proxy_test)
target_link_libraries(qor_proxy_test PRIVATE qor_scripted_server gtest)
add_test(NAME engine_proxy
         COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-tinyproxy.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:qor_proxy_test> --gtest_brief=1)
set_tests_properties(engine_proxy PROPERTIES ENVIRONMENT "QOR_TEST_TMP=${QOR_TEST_TMP}" TIMEOUT 120)

# A worker left behind by a library that the host unloads keeps that library loaded.
if(WIN32)
  set(QOR_OS_DIR win32)
else()
  set(QOR_OS_DIR posix)
endif()
add_library(qor_left_worker_module SHARED ${PROJECT_SOURCE_DIR}/tests/net/left_worker_module.cpp
            ${PROJECT_SOURCE_DIR}/platform/worker.cpp ${PROJECT_SOURCE_DIR}/platform/faults.cpp
            ${PROJECT_SOURCE_DIR}/platform/${QOR_OS_DIR}/threads_${QOR_OS_DIR}.cpp
            ${PROJECT_SOURCE_DIR}/platform/${QOR_OS_DIR}/system_${QOR_OS_DIR}.cpp)
qor_target_options(qor_left_worker_module)
if(WIN32)
  set_target_properties(qor_left_worker_module PROPERTIES PREFIX "")
else()
  target_link_libraries(qor_left_worker_module PRIVATE dl pthread)
endif()
add_executable(qor_left_worker_test ${PROJECT_SOURCE_DIR}/tests/net/left_worker_test.cpp)
qor_target_options(qor_left_worker_test)
target_link_libraries(qor_left_worker_test PRIVATE qorplugin qorplatform_testing gtest)
add_dependencies(qor_left_worker_test qor_left_worker_module)
add_test(NAME left_worker COMMAND qor_left_worker_test $<TARGET_FILE:qor_left_worker_module> --gtest_brief=1)
