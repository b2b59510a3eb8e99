# Coverage-guided fuzz targets (libFuzzer) for the code that takes outside input: built only by
# clang with QOR_FUZZ on (the "fuzz" preset, which instruments the whole build). Each target has
# two tests: a replay of its committed corpus, and a run bounded in time that starts from it.
option(QOR_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(QOR_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT WIN32)
  set(QOR_FUZZ_SRC ${PROJECT_SOURCE_DIR}/tests/fuzz)
  set(QOR_FUZZ_SECONDS 15 CACHE STRING "Length of each bounded fuzzing run in the tests, in seconds")
  add_custom_target(fuzz_targets)

  # qor_fuzz_target(name [MEMNET] [libFuzzer flags...]): tests/fuzz/<name>_fuzz.cpp, corpus/<name>/.
  # MEMNET: the core over sockets in memory. The platform's socket and worker calls then come
  # from memory_net.cpp and inline_threads.cpp, linked as objects ahead of the platform library
  # (whose socket and thread members are then never taken), so the target runs without a kernel
  # round trip or a thread hand-over per step (those are the socket target's).
  function(qor_fuzz_target name)
    set(exe ${name}_fuzz)
    set(extra)
    if(ARGV1 STREQUAL "MEMNET")
      set(extra ${QOR_FUZZ_SRC}/memory_net.cpp ${QOR_FUZZ_SRC}/inline_threads.cpp)
      list(REMOVE_AT ARGN 0)
    endif()
    add_executable(${exe} ${QOR_FUZZ_SRC}/${name}_fuzz.cpp ${extra})
    qor_target_options(${exe})
    target_link_libraries(${exe} PRIVATE qorplugin qorplatform_testing)
    # The tests' scratch-folder helper names GoogleTest's test in one of its functions.
    target_include_directories(${exe} PRIVATE $<TARGET_PROPERTY:gtest,INTERFACE_INCLUDE_DIRECTORIES>)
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
  # The engine against a loopback server that replies with the input.
  qor_fuzz_target(transfer -max_len=8192)
  # The engine's header and body processing without sockets.
  qor_fuzz_target(engine MEMNET -max_len=8192)
  # The link walk with its loop, waits, hand-off and download, over the same sockets in memory.
  qor_fuzz_target(walk MEMNET -max_len=4096)
  # Values of the service's replies and pages on their way into the next requests.
  qor_fuzz_target(walk_text)
  # Inputs long enough to cross the list reader's 16 KiB reads.
  qor_fuzz_target(checked_list -max_len=40000)
endif()
