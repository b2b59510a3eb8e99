# The host's scheduler and the host restart through the real scripts, which only the Windows
# command interpreter runs: a resolve whose save folder comes from output_dir written by the
# reference host's scheduler, and the restart of the reference host installed as Fetchwell.exe.
if(WIN32)
  add_test(NAME scheduler.win32.output_dir
           COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/run.sh ${QOR_E2E_RUNNER}
                   --scenario ${PROJECT_SOURCE_DIR}/tests/scheduler/output_dir.scn --route proxy
                   --refhost $<TARGET_FILE:refhost> --plugin $<TARGET_FILE:QOR>
                   --work ${QOR_TEST_TMP}/e2e ${QOR_E2E_EXTRA})
  set_tests_properties(scheduler.win32.output_dir PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS e2e
                       FIXTURES_REQUIRED wineprefix-e2e)
endif()
if(WIN32)
  # A prefix of its own: the test waits for every process of the prefix to end.
  add_test(NAME scheduler.win32.restart
           COMMAND ${PROJECT_SOURCE_DIR}/tests/scheduler/restart.sh $<TARGET_FILE:refhost> $<TARGET_FILE:QOR>
                   ${QOR_TEST_TMP}/restart ${PROJECT_SOURCE_DIR}/tools/wine-run.sh
                   ${CMAKE_SOURCE_DIR}/build/wineprefix-restart)
  set_tests_properties(scheduler.win32.restart PROPERTIES TIMEOUT 300)
endif()
# The unit tests read the settings-file fixtures of this folder.
target_compile_definitions(qor_unit PRIVATE QOR_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests")

# The plugin's entry already in the host's settings file, through the reference host and the
# real plugin: nothing is restarted or changed.
add_test(NAME scheduler.in_place
         COMMAND ${PROJECT_SOURCE_DIR}/tests/scheduler/in_place.sh $<TARGET_FILE:refhost> $<TARGET_FILE:QOR>
                 ${PROJECT_SOURCE_DIR}/tests/scheduler/entry_in_place.ini ${QOR_TEST_TMP}/in_place
                 ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(scheduler.in_place PROPERTIES TIMEOUT 120)
if(WIN32)
  set_tests_properties(scheduler.in_place PROPERTIES RESOURCE_LOCK wine_desktop)
endif()
