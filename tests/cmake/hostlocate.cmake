# Host discovery against real modules: stand-in host plugins, built as shared libraries with
# the file names a host's plugin folder would hold, are loaded into a test process.
set(QOR_HOSTLOCATE_DIR ${CMAKE_BINARY_DIR}/hostlocate)
set(QOR_HOSTLOCATE_SRC ${PROJECT_SOURCE_DIR}/tests/hostlocate)

# One module: target, source, folder under hostlocate/, file name without and with extension,
# the .def file of its exports (Windows) or "", and extra sources.
function(qor_hostlocate_module target source folder name suffix def)
  add_library(${target} SHARED ${QOR_HOSTLOCATE_SRC}/${source} ${ARGN})
  qor_target_options(${target})
  # Only what QOR_EXPORT marks is visible, so the module's own calls stay inside it.
  target_compile_options(${target} PRIVATE -fvisibility=hidden)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} SUFFIX ${suffix} NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${QOR_HOSTLOCATE_DIR}/${folder}
    RUNTIME_OUTPUT_DIRECTORY ${QOR_HOSTLOCATE_DIR}/${folder}
    ARCHIVE_OUTPUT_DIRECTORY ${QOR_HOSTLOCATE_DIR}/lib)
  if(WIN32 AND def)
    # Undecorated stdcall export names, as a host looks them up.
    target_sources(${target} PRIVATE ${QOR_HOSTLOCATE_SRC}/${def})
    target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
  endif()
  add_dependencies(hostlocate_test ${target})
endfunction()

add_executable(hostlocate_test ${QOR_HOSTLOCATE_SRC}/hostlocate_test.cpp ${PROJECT_SOURCE_DIR}/tests/unit/test_main.cpp)
qor_target_options(hostlocate_test)
target_link_libraries(hostlocate_test PRIVATE qorplugin qorplatform_testing gtest)
set_target_properties(hostlocate_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
qor_gtest_cases(hostlocate_test hostlocate)

function(qor_hostlocate_state target folder name suffix state)
  qor_hostlocate_module(${target} state_module.cpp ${folder} ${name} ${suffix} state_module.def)
  target_compile_definitions(${target} PRIVATE QOR_TEST_STATE=${state})
endfunction()

qor_hostlocate_module(hl_plain plain_module.cpp a other .plg "")
qor_hostlocate_state(hl_five b OTHER .PLG 5)
qor_hostlocate_state(hl_one c one .plg 1)
qor_hostlocate_state(hl_zero c Zero .Plg 0)
qor_hostlocate_state(hl_notplug d.plg state .dll 5)
qor_hostlocate_state(hl_self self QORSELF .PLG 7)
if(WIN32)
  set(QOR_MODULES_PLATFORM_SOURCE ${PROJECT_SOURCE_DIR}/platform/win32/modules_win32.cpp)
else()
  set(QOR_MODULES_PLATFORM_SOURCE ${PROJECT_SOURCE_DIR}/platform/posix/modules_posix.cpp)
endif()
qor_hostlocate_module(hl_probe own_probe.cpp probe own_probe .dll own_probe.def ${QOR_MODULES_PLATFORM_SOURCE}
                      ${PROJECT_SOURCE_DIR}/platform/faults.cpp)
if(NOT WIN32)
  target_link_libraries(hl_probe PRIVATE dl)
endif()
