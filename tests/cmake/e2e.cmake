# The service simulator's own tests and the end-to-end scenarios: the reference host drives the
# plugin against the simulated service, on the host's proxy setting and on the direct route.
# Every scenario file is a case (data, not a source: adding a case means adding a file).
file(GLOB QOR_SCENARIOS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/scenarios/*.scn)

if(NOT WIN32)
  # The simulator: the service logic, its sockets and its command line.
  add_executable(qor_sim_test ${PROJECT_SOURCE_DIR}/tests/sim/scenario_test.cpp
                 ${PROJECT_SOURCE_DIR}/tests/sim/server_test.cpp ${PROJECT_SOURCE_DIR}/tests/sim/service_test.cpp)
  qor_target_options(qor_sim_test)
  # SHA-256 of the files a case checks comes from nettle (tests/e2e/sha256.h).
  find_library(QOR_NETTLE nettle REQUIRED)
  target_link_libraries(qor_sim_test PRIVATE qorsim gtest gtest_main ${QOR_NETTLE})
  # The scenario tests read the cases' shared requests from the source tree.
  target_compile_definitions(qor_sim_test PRIVATE QOR_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests")
  qor_gtest_cases(qor_sim_test sim ENVIRONMENT "QOR_TEST_TMP=${QOR_TEST_TMP}")
  add_test(NAME sim_cli COMMAND ${PROJECT_SOURCE_DIR}/tests/sim/cli_test.sh $<TARGET_FILE:qor-sim>
                                ${PROJECT_SOURCE_DIR}/tests/sim/cli.scn ${QOR_TEST_TMP}/sim_cli)
  set_tests_properties(sim_cli PROPERTIES TIMEOUT 60)

  add_executable(qor-e2e ${PROJECT_SOURCE_DIR}/tests/e2e/runner.cpp)
  qor_target_options(qor-e2e)
  target_link_libraries(qor-e2e PRIVATE qorsim qorsupport qor_args ${QOR_NETTLE})
  set_target_properties(qor-e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/e2e)
  set(QOR_E2E_RUNNER $<TARGET_FILE:qor-e2e>)
  set(QOR_E2E_TARGET native)
  set(QOR_E2E_EXTRA)
else()
  # The runner and the simulator are native programs: they come from the native build tree.
  set(QOR_NATIVE_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/native CACHE PATH
      "Native build tree whose qor-e2e runner and simulator drive the Windows build")
  set(QOR_E2E_RUNNER ${QOR_NATIVE_BUILD_DIR}/tests/e2e/qor-e2e)
  set(QOR_E2E_TARGET win32)
  set(QOR_E2E_EXTRA --wine ${PROJECT_SOURCE_DIR}/tools/wine-run.sh)
  # Every run starts a Wine server of its own on a copy-on-write view of this prefix (so runs
  # neither share sockets across network namespaces nor see each other's host windows).
  set(QOR_E2E_PREFIX ${CMAKE_SOURCE_DIR}/build/wineprefix-e2e)
  list(APPEND QOR_E2E_EXTRA --wineprefix ${QOR_E2E_PREFIX})
  add_test(NAME e2e.win32.prefix
           COMMAND sh -c "test -f '${QOR_E2E_PREFIX}/system.reg' || ${PROJECT_SOURCE_DIR}/tools/wine-run.sh wineboot -i; wineserver -w")
  set_tests_properties(e2e.win32.prefix PROPERTIES ENVIRONMENT "WINEPREFIX=${QOR_E2E_PREFIX}"
                       FIXTURES_SETUP wineprefix-e2e TIMEOUT 300)
endif()

# The routes and targets a case runs on: its own file's routes and targets lines (an included
# file may not set them); both of each when it has none.
function(qor_scenario_runs_on scn routesVar targetsVar)
  set(routes proxy direct)
  set(targets native win32)
  file(STRINGS ${scn} picks REGEX "^[ \t]*(routes|targets)[ \t]")
  foreach(line IN LISTS picks)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words kind)
    set(${kind} ${words})
  endforeach()
  set(${routesVar} ${routes} PARENT_SCOPE)
  set(${targetsVar} ${targets} PARENT_SCOPE)
endfunction()

# A case is registered only where it runs: a case for one route or one target has no test on
# the other (which would only ever be skipped).
foreach(scn ${QOR_SCENARIOS})
  get_filename_component(name ${scn} NAME_WE)
  qor_scenario_runs_on(${scn} routes targets)
  if(NOT QOR_E2E_TARGET IN_LIST targets)
    continue()
  endif()
  foreach(route IN LISTS routes)
    set(test e2e.${QOR_E2E_TARGET}.${route}.${name})
    set(extra ${QOR_E2E_EXTRA})
    add_test(NAME ${test}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/run.sh ${QOR_E2E_RUNNER}
                     --scenario ${scn} --route ${route}
                     --refhost $<TARGET_FILE:refhost> --plugin $<TARGET_FILE:QOR>
                     --work ${QOR_TEST_TMP}/e2e ${extra})
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS e2e)
    if(WIN32)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wineprefix-e2e)
    endif()
  endforeach()
endforeach()

# Smoke runs of the Windows build in prefixes that report Windows XP SP3 and Windows 10 (every
# other Windows case runs in Wine's default, Windows 7): a few cases on the proxy route, each
# checked like any scenario and then for the plugin's whole life in the host (load, PlgInit, the
# link calls, PlgDestroy, unload). The prefix test checks the version the prefix reports.
if(WIN32)
  set(QOR_WINVER_CASES walk_download resume plain_walk)
  foreach(spec "xp;winxp;5.1.2600" "win10;win10;10.0.")
    list(GET spec 0 ver)
    list(GET spec 1 wine_name)
    list(GET spec 2 expected)
    set(prefix ${CMAKE_SOURCE_DIR}/build/wineprefix-${ver})
    add_test(NAME winver.${ver}.prefix
             COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/winver_prefix.sh ${PROJECT_SOURCE_DIR}/tools/wine-run.sh
                     ${prefix} ${wine_name} ${expected})
    set_tests_properties(winver.${ver}.prefix PROPERTIES FIXTURES_SETUP wineprefix-${ver} TIMEOUT 300)
    set(work ${QOR_TEST_TMP}/winver-${ver})
    foreach(name IN LISTS QOR_WINVER_CASES)
      add_test(NAME winver.${ver}.${name}
               COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/winver_case.sh ${name} ${work} ${QOR_E2E_RUNNER}
                       --scenario ${PROJECT_SOURCE_DIR}/tests/scenarios/${name}.scn --route proxy
                       --refhost $<TARGET_FILE:refhost> --plugin $<TARGET_FILE:QOR> --work ${work}
                       --wine ${PROJECT_SOURCE_DIR}/tools/wine-run.sh --wineprefix ${prefix})
      set_tests_properties(winver.${ver}.${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS e2e
                           FIXTURES_REQUIRED wineprefix-${ver})
    endforeach()
  endforeach()
endif()
