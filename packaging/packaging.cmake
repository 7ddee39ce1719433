# The Debian package: `cpack -G DEB` in the build folder turns what `cmake --install` installs
# (the program, its manual page, the examples and the shell completions) into
# relquery_VERSION_ARCH.deb, with its dependencies worked out by dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME relquery)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "relquery developers <relquery@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interpreter of relational-algebra queries")
# The package's synopsis is the summary; this is the text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "relquery evaluates a relational-algebra query (union, minus, product,
project, rename and select) over tables held in one text file and writes the
query, every input table and the result to another file, exact to the byte.
It reads query files with named statements and join, natjoin, intersect and
divide, explains and traces a query step by step, translates it to SQL, and
checks a student's query against a reference with the smallest counterexample.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# Manual pages and the changelog go into a Debian package compressed; `cmake --install` keeps
# the manual page as it is, so the package's copy is compressed in the staging folder.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-manpages.cmake)

set(docdir ${CMAKE_INSTALL_DATADIR}/doc/relquery)
install(FILES ${PROJECT_SOURCE_DIR}/completion/relquery.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME relquery)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_relquery
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${docdir}/examples
  FILES_MATCHING PATTERN "*.txt" PATTERN "*.ra")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${docdir})

# A native package's changelog: one entry for the version being built, dated by
# SOURCE_DATE_EPOCH when it is set so that the package can be built again byte for byte.
string(TIMESTAMP RELQUERY_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/changelog
  OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${docdir})

include(CPack)

if(RELQUERY_TESTS)
  # Bash's completion functions driven on typed command lines (skipped without
  # bash-completion).
  add_test(NAME completion-bash COMMAND bash ${PROJECT_SOURCE_DIR}/completion/completion_test.sh
    ${PROJECT_SOURCE_DIR}/completion/relquery.bash)
  set_tests_properties(completion-bash PROPERTIES SKIP_RETURN_CODE 77)
endif()
