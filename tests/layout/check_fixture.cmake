# The include check on a small tree with a layout table of its own (fixture/): it must fail
# and name exactly the includes that break that table, and none of those that keep it.
#   cmake -DCHECK=<check_includes.cmake> -DFIXTURE=<fixture folder> -P check_fixture.cmake
cmake_minimum_required(VERSION 3.24)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -DREADME=${FIXTURE}/README.md -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree whose includes break its table:\n${all}")
endif()
set(missing)
foreach(want
    "4 include(s) break the layout table"
    "platform/up.cpp:1: includes \"core/api.h\", but platform/ may not include core/"
    "core/sys.cpp:2: includes <unistd.h>, a system header outside platform/"
    "core/bare.cpp:1: includes \"api.h\", which names no folder"
    "core/upper.cpp:1: includes \"plugin/x.h\", but core/ may not include plugin/")
  string(FIND "${all}" "${want}" at)
  if(at EQUAL -1)
    list(APPEND missing "${want}")
  endif()
endforeach()
foreach(kept "platform/os.cpp" "platform/win/entry/main.cpp" "core/api.h")
  string(FIND "${all}" "${kept}:" at)
  if(NOT at EQUAL -1)
    list(APPEND missing "no fault in ${kept}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "the check's report lacks:\n  ${text}\nit said:\n${all}")
endif()
