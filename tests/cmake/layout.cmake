# The stack of README.md's layout table: every include of product code against it, and the
# check itself against a small tree whose includes break a table of its own.
add_test(NAME layout_includes
         COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DREADME=${PROJECT_SOURCE_DIR}/README.md
                 -P ${PROJECT_SOURCE_DIR}/tests/layout/check_includes.cmake)
add_test(NAME layout_includes_fixture
         COMMAND ${CMAKE_COMMAND} -DCHECK=${PROJECT_SOURCE_DIR}/tests/layout/check_includes.cmake
                 -DFIXTURE=${PROJECT_SOURCE_DIR}/tests/layout/fixture
                 -P ${PROJECT_SOURCE_DIR}/tests/layout/check_fixture.cmake)
