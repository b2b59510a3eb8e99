# Coverage-guided fuzz targets (libFuzzer) for the code that takes outside input: built only by
# clang with QOR_FUZZ on (the "fuzz" preset, which instruments the whole build). Each target has
# two tests: a replay of its committed corpus, and a run bounded in time that starts from it.
option(QOR_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(QOR_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT WIN32)
  set(QOR_FUZZ_SRC ${PROJECT_SOURCE_DIR}/tests/fuzz)
  set(QOR_FUZZ_SECONDS 15 CACHE STRING "Length of each bounded fuzzing run in the tests, in seconds")
  add_custom_target(fuzz_targets)

  # The core over sockets in memory: the platform's socket and worker calls come from
  # memory_net.cpp and inline_threads.cpp, so the targets that need a peer run without a
  # kernel round trip or a thread hand-over per step (those are the socket target's).
  set(QOR_MEMNET_PLATFORM ${QOR_PLATFORM_SOURCES})
  list(REMOVE_ITEM QOR_MEMNET_PLATFORM platform/posix/net_posix.cpp platform/posix/threads_posix.cpp)
  add_library(qorcore_memnet STATIC ${QOR_CORE_SOURCES} ${QOR_MEMNET_PLATFORM} ${QOR_FUZZ_SRC}/memory_net.cpp
              ${QOR_FUZZ_SRC}/inline_threads.cpp)
  qor_target_options(qorcore_memnet)
  target_link_libraries(qorcore_memnet PUBLIC ${QOR_SYSTEM_LIBS})

  # qor_fuzz_target(name [MEMNET] [libFuzzer flags...]): tests/fuzz/<name>_fuzz.cpp, corpus/<name>/;
  # MEMNET links the core over sockets in memory.
  function(qor_fuzz_target name)
    set(exe ${name}_fuzz)
    set(core qorcore)
    if(ARGV1 STREQUAL "MEMNET")
      set(core qorcore_memnet)
      list(REMOVE_AT ARGN 0)
    endif()
    add_executable(${exe} ${QOR_FUZZ_SRC}/${name}_fuzz.cpp)
    qor_target_options(${exe})
    target_link_libraries(${exe} PRIVATE ${core})
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz_targets ${exe})

    set(seeds ${QOR_FUZZ_SRC}/corpus/${name})
    set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
    file(MAKE_DIRECTORY ${work}/corpus ${work}/artifacts)
    set(env "QOR_TEST_TMP=${QOR_TEST_TMP}" "ASAN_OPTIONS=detect_leaks=1"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    # Every committed input once, found faults included: they must pass from now on.
    add_test(NAME fuzz_${name}_corpus
             COMMAND ${exe} -runs=0 -rss_limit_mb=2048 ${ARGN} ${seeds})
    # New inputs go to the build folder; the committed corpus is only read.
    add_test(NAME fuzz_${name}
             COMMAND ${exe} -max_total_time=${QOR_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10
                     -print_final_stats=1 -artifact_prefix=${work}/artifacts/ ${ARGN}
                     ${work}/corpus ${seeds})
    set_tests_properties(fuzz_${name}_corpus fuzz_${name} PROPERTIES LABELS fuzz ENVIRONMENT "${env}")
    set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 120)
  endfunction()

  qor_fuzz_target(ini)
  qor_fuzz_target(fields)
  # The engine against a loopback server that replies with the input, once engine and sockets exist.
  file(READ ${PROJECT_SOURCE_DIR}/http/transfer.cpp QOR_FUZZ_ENGINE LIMIT 64)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/http/transfer.cpp)
  if(EXISTS ${PROJECT_SOURCE_DIR}/platform/net.h AND NOT QOR_FUZZ_ENGINE MATCHES "^// Placeholder")
    qor_fuzz_target(transfer -max_len=8192)
  endif()
  # The engine's header and body processing without sockets, and the link walk over it.
  qor_fuzz_target(engine MEMNET -max_len=8192)
  # Values of the service's replies and pages on their way into the next requests.
  if(EXISTS ${PROJECT_SOURCE_DIR}/resolve/walk_text.cpp AND EXISTS ${PROJECT_SOURCE_DIR}/support/safe_name.cpp)
    qor_fuzz_target(walk_text)
  endif()
  # Inputs long enough to cross the list reader's 16 KiB reads.
  if(EXISTS ${PROJECT_SOURCE_DIR}/resolve/checked_list.cpp)
    qor_fuzz_target(checked_list -max_len=40000)
  endif()
endif()
