# A request through the engine and the host's proxy settings, over a real HTTP proxy
# (tinyproxy) to a loopback origin (nginx); run.sh starts and stops both.
set(QOR_PROXYROUTE_SRC ${PROJECT_SOURCE_DIR}/tests/proxyroute)
add_executable(proxy_route_test ${QOR_PROXYROUTE_SRC}/proxy_route_test.cpp ${PROJECT_SOURCE_DIR}/tests/unit/test_main.cpp)
qor_target_options(proxy_route_test)
target_link_libraries(proxy_route_test PRIVATE qorplugin qorplatform_testing gtest)
add_test(NAME proxy_route
         COMMAND ${QOR_PROXYROUTE_SRC}/run.sh ${CMAKE_BINARY_DIR}/testtmp/proxy_route
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:proxy_route_test> --gtest_brief=1)
set_tests_properties(proxy_route PROPERTIES TIMEOUT 120)
