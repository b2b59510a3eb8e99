# The plugin's binary interface: the DLL's tables, and the exports driven by a recording host.
if(WIN32)
  find_program(QOR_OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)
  add_test(NAME dll_tables
           COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/check_dll_tables.sh $<TARGET_FILE:QOR>)
  set_tests_properties(dll_tables PROPERTIES ENVIRONMENT "OBJDUMP=${QOR_OBJDUMP}")
  # Every import exists on Windows XP SP3; a DLL with a Vista import is refused by name.
  add_test(NAME dll_xp_imports
           COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/check_xp_imports.sh $<TARGET_FILE:QOR>)
  add_library(qor_post_xp_import SHARED ${PROJECT_SOURCE_DIR}/tests/scripts/post_xp_import.cpp)
  add_test(NAME dll_xp_imports_refuses
           COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/check_xp_imports.sh $<TARGET_FILE:qor_post_xp_import>)
  set_tests_properties(dll_xp_imports dll_xp_imports_refuses PROPERTIES ENVIRONMENT "OBJDUMP=${QOR_OBJDUMP}")
  # Windows shows the version resource on the file's Details page.
  add_test(NAME dll_version_resource
           COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/check_version_resource.py $<TARGET_FILE:QOR>
                   ${PROJECT_SOURCE_DIR}/VERSION)
  set_tests_properties(dll_xp_imports_refuses PROPERTIES
                       PASS_REGULAR_EXPRESSION "FAIL: KERNEL32.DLL GetTickCount64 is not known")
endif()

# The exports through a host that loads the real plugin file and records every callback.
add_executable(qor_exports_test ${PROJECT_SOURCE_DIR}/tests/plugin/exports_test.cpp
               ${PROJECT_SOURCE_DIR}/tests/plugin/loader.cpp)
qor_target_options(qor_exports_test)
target_link_libraries(qor_exports_test PRIVATE gtest)
if(NOT WIN32)
  target_link_libraries(qor_exports_test PRIVATE dl)
endif()
add_dependencies(qor_exports_test QOR)
qor_gtest_cases(qor_exports_test exports ARGS $<TARGET_FILE:QOR> ENVIRONMENT "QOR_TEST_TMP=${QOR_TEST_TMP}")
