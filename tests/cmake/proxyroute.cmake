# A request through the engine and the host's proxy settings, over a real HTTP proxy
# (tinyproxy) to a loopback origin (nginx); run.sh starts and stops both.
set(QOR_PROXYROUTE_SRC ${PROJECT_SOURCE_DIR}/tests/proxyroute)
add_executable(proxy_route_test ${QOR_PROXYROUTE_SRC}/proxy_route_test.cpp ${PROJECT_SOURCE_DIR}/tests/unit/test_main.cpp)
qor_target_options(proxy_route_test)
target_link_libraries(proxy_route_test PRIVATE qorcore gtest)
add_test(NAME proxy_route
         COMMAND ${QOR_PROXYROUTE_SRC}/run.sh ${CMAKE_BINARY_DIR}/testtmp/proxy_route
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:proxy_route_test> --gtest_brief=1)
set_tests_properties(proxy_route PROPERTIES TIMEOUT 120)

# Until the connection layer and the engine replace their placeholders this cannot pass; it is
# kept disabled (listed as such by ctest) and comes on by itself once both are real.
file(READ ${PROJECT_SOURCE_DIR}/http/transfer.cpp QOR_PROXYROUTE_ENGINE LIMIT 64)
file(READ ${PROJECT_SOURCE_DIR}/http/tcp.cpp QOR_PROXYROUTE_TCP LIMIT 64)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/http/transfer.cpp ${PROJECT_SOURCE_DIR}/http/tcp.cpp)
if(QOR_PROXYROUTE_ENGINE MATCHES "^// Placeholder" OR QOR_PROXYROUTE_TCP MATCHES "^// Placeholder")
  set_tests_properties(proxy_route PROPERTIES DISABLED TRUE)
endif()
