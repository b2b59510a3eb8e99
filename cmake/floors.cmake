# The stack of the product's folders, read from the table in README.md's layout section, the
# one place it is written: each row names a folder (a floor) and the folders its code may
# include. The build (qor_floor below) and the include test (tests/layout/check_includes.cmake)
# both read it here.

# Sets QOR_FLOOR_ROWS to the table's folders in the order written (a folder may be a pattern
# such as platform/*/entry, with * for one folder name) and QOR_FLOOR_SEES_<folder> to the
# folders that row names, without their slashes.
function(qor_read_floor_table readme)
  file(STRINGS ${readme} lines)
  set(rows)
  set(inTable FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\| Folder \\| May include \\|$")
      set(inTable TRUE)
    elseif(inTable AND line MATCHES "^\\|---")
    elseif(inTable AND line MATCHES "^\\| `([a-z*/]+)/` \\|([^|]*)\\|$")
      set(folder ${CMAKE_MATCH_1})
      string(REGEX MATCHALL "`[a-z]+/`" seen "${CMAKE_MATCH_2}")
      list(TRANSFORM seen REPLACE "^`([a-z]+)/`$" "\\1")
      if(NOT seen)
        message(FATAL_ERROR "${readme}: the layout table's row for ${folder}/ names no folder")
      endif()
      list(APPEND rows ${folder})
      set(QOR_FLOOR_SEES_${folder} ${seen} PARENT_SCOPE)
    elseif(inTable)
      if(NOT line STREQUAL "")
        message(FATAL_ERROR "${readme}: a row of the layout table that cannot be read: ${line}")
      endif()
      break()
    endif()
  endforeach()
  if(NOT rows)
    message(FATAL_ERROR "${readme}: no layout table (| Folder | May include |) found")
  endif()
  set(QOR_FLOOR_ROWS ${rows} PARENT_SCOPE)
endfunction()

# The floor's library qor<floor>: a static library of the sources given, linking the other
# floors of its row, compiled against a folder of links to exactly the folders of its row (the
# sources name their includes from the top, as "core/globals.h"), so that an include of any
# other folder finds no file.
function(qor_floor floor)
  qor_floor_library(qor${floor} ${floor} ${ARGN})
  foreach(seen IN LISTS QOR_FLOOR_SEES_${floor})
    if(NOT seen STREQUAL floor)
      target_link_libraries(qor${floor} PUBLIC qor${seen})
    endif()
  endforeach()
endfunction()

# A static library of the given sources that sees the folders of the floor's row only.
function(qor_floor_library target floor)
  if(NOT DEFINED QOR_FLOOR_SEES_${floor})
    message(FATAL_ERROR "${floor}/ has no row in README.md's layout table")
  endif()
  add_library(${target} STATIC ${ARGN})
  qor_compile_options(${target})
  qor_floor_view(${target} ${floor})
endfunction()

# Compiles the target's sources against a folder of links to the folders of the floor's row
# only.
function(qor_floor_view target floor)
  if(NOT DEFINED QOR_FLOOR_SEES_${floor})
    message(FATAL_ERROR "${floor}/ has no row in README.md's layout table")
  endif()
  # Made afresh at every configure, so a changed row takes effect.
  set(view ${CMAKE_BINARY_DIR}/floors/${floor})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(seen IN LISTS QOR_FLOOR_SEES_${floor})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${seen} ${view}/${seen} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
endfunction()
