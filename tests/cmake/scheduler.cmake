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

# The library's unload when the host releases it and when the process ends inside PlgInit: a
# plugin built from QOR's own core and loader entry with a few test controls (the probe), a
# host that lets it go either way, and on Windows a witness library that the loader lets go
# after the plugin.
add_library(qor_unload_probe SHARED ${QOR_ENTRY_SOURCE} ${PROJECT_SOURCE_DIR}/tests/scheduler/unload_probe.cpp)
qor_target_options(qor_unload_probe)
qor_link_plugin_floors(qor_unload_probe)
set_target_properties(qor_unload_probe PROPERTIES PREFIX "")
if(WIN32)
  target_sources(qor_unload_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests/scheduler/unload_probe.def)
  target_link_options(qor_unload_probe PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
  add_library(qor_unload_witness SHARED ${PROJECT_SOURCE_DIR}/tests/scheduler/unload_witness.cpp)
  qor_target_options(qor_unload_witness)
  target_link_libraries(qor_unload_witness PRIVATE wsock32)
  set_target_properties(qor_unload_witness PROPERTIES PREFIX "")
  set(QOR_UNLOAD_WITNESS $<TARGET_FILE:qor_unload_witness>)
else()
  set(QOR_UNLOAD_WITNESS -)
endif()
add_executable(qor_unload_host ${PROJECT_SOURCE_DIR}/tests/scheduler/unload_host.cpp
               ${PROJECT_SOURCE_DIR}/tests/plugin/loader.cpp)
qor_target_options(qor_unload_host)
if(WIN32)
  target_link_libraries(qor_unload_host PRIVATE wsock32)
else()
  target_link_libraries(qor_unload_host PRIVATE dl)
endif()
add_dependencies(qor_unload_host qor_unload_probe)
add_test(NAME scheduler.unload
         COMMAND ${PROJECT_SOURCE_DIR}/tests/scheduler/unload.sh $<TARGET_FILE:qor_unload_host>
                 $<TARGET_FILE:qor_unload_probe> ${QOR_UNLOAD_WITNESS} ${QOR_TEST_TMP}/unload
                 ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(scheduler.unload PROPERTIES TIMEOUT 180)
if(WIN32)
  # The restart looks for the host's windows, which other programs of the shared prefix make.
  set_tests_properties(scheduler.unload PROPERTIES RESOURCE_LOCK wine_desktop)
endif()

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
