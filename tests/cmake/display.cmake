# The progress display against real windows of the Windows build (run ctest under xvfb-run):
# the display's calls on their own, and real transfers through the engine against the scripted
# loopback server.
if(WIN32)
  add_executable(qor_display_win ${PROJECT_SOURCE_DIR}/tests/display/display_win_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/display/transfer_display_win_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/display/host_windows.cpp
    ${PROJECT_SOURCE_DIR}/tools/refhost/windows_win32.cpp)
  qor_target_options(qor_display_win)
  target_link_libraries(qor_display_win PRIVATE qor_scripted_server qorplugin gtest_main comctl32 user32 gdi32 shell32)
  qor_gtest_cases(qor_display_win display_windows DESKTOP ENVIRONMENT "QOR_TEST_TMP=${QOR_TEST_TMP}")
endif()
