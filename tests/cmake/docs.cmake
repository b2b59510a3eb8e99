# The release history against the version being built: its newest section is VERSION, and a
# changelog that lags behind VERSION is refused by name. A file check, so natively only.
if(NOT WIN32)
  add_test(NAME changelog_version
           COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/check_changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                   ${PROJECT_SOURCE_DIR}/VERSION)
  add_test(NAME changelog_version_refuses
           COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/check_changelog.sh
                   ${PROJECT_SOURCE_DIR}/tests/scripts/changelog_fixture/CHANGELOG.md
                   ${PROJECT_SOURCE_DIR}/tests/scripts/changelog_fixture/VERSION)
  set_tests_properties(changelog_version_refuses PROPERTIES
                       PASS_REGULAR_EXPRESSION "FAIL: the newest section of .* is 2.1.0, VERSION says 2.2.0")
endif()
