# Holds every #include of product code against the layout table of README.md:
#   cmake -DROOT=<source tree> -DREADME=<its README.md> -P check_includes.cmake
# A file belongs to the row of the longest folder that holds it (platform/*/entry/ before
# platform/). A quoted include names a folder first ("core/globals.h"), which must be in the
# file's row; an include in angle brackets outside platform/ must be one of the C++ standard
# library's (a name without a dot or a slash). Every include that breaks the table is listed,
# with its file and line, and the run fails.
cmake_minimum_required(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/floors.cmake)
qor_read_floor_table(${README})

# Rows as path patterns, the longest first, so that the most particular one wins.
set(patterns)
foreach(row IN LISTS QOR_FLOOR_ROWS)
  string(LENGTH "${row}" n)
  math(EXPR key "1000 - ${n}")
  list(APPEND patterns "${key}|${row}")
endforeach()
list(SORT patterns)
list(TRANSFORM patterns REPLACE "^[0-9]+\\|" "")

set(faults)
set(scanned 0)
foreach(row IN LISTS QOR_FLOOR_ROWS)
  if(row MATCHES "\\*")
    continue()  # a pattern row names files of a folder row; they are found there
  endif()
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${row}/*.h ${ROOT}/${row}/*.cpp)
  foreach(file IN LISTS files)
    # The row of this file.
    set(owner)
    foreach(pattern IN LISTS patterns)
      string(REPLACE "*" "[^/]+" regex "${pattern}")
      if(file MATCHES "^${regex}/")
        set(owner ${pattern})
        break()
      endif()
    endforeach()
    math(EXPR scanned "${scanned} + 1")
    file(STRINGS ${ROOT}/${file} lines)
    set(lineNo 0)
    foreach(line IN LISTS lines)
      math(EXPR lineNo "${lineNo} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        set(target ${CMAKE_MATCH_1})
        if(NOT target MATCHES "^([a-z]+)/")
          list(APPEND faults "${file}:${lineNo}: includes \"${target}\", which names no folder")
        elseif(NOT CMAKE_MATCH_1 IN_LIST QOR_FLOOR_SEES_${owner})
          list(APPEND faults "${file}:${lineNo}: includes \"${target}\", but ${owner}/ may not include ${CMAKE_MATCH_1}/")
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
        set(target ${CMAKE_MATCH_1})
        if(NOT owner MATCHES "^platform(/|$)" AND target MATCHES "[./]")
          list(APPEND faults "${file}:${lineNo}: includes <${target}>, a system header outside platform/")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(scanned EQUAL 0)
  message(FATAL_ERROR "no product file found under ${ROOT}")
endif()
if(faults)
  list(LENGTH faults n)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${n} include(s) break the layout table of ${README}:\n  ${text}")
endif()
message(STATUS "${scanned} files of product code, every include within the layout table")
