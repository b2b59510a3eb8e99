# The scripted loopback peer for tests of the connection layer and the transfer engine.
add_library(qor_scripted_server STATIC ${PROJECT_SOURCE_DIR}/tests/support/scripted_server.cpp)
qor_target_options(qor_scripted_server)
target_link_libraries(qor_scripted_server PUBLIC qorcore)
target_link_libraries(qor_unit PRIVATE qor_scripted_server)
