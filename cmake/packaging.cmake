# Release packages (scripts/package): tavro as a Debian package and a tarball of the same files,
# tavro-emulator as a Debian package of its own. The version is the project's (CMakeLists.txt).
set(TAVRO_VERSION ${PROJECT_VERSION})
# The changelog is the release history; its newest entry must be this version.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog TAVRO_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TAVRO_CHANGELOG_TOP MATCHES "^tavro \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}: ${TAVRO_CHANGELOG_TOP}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/tavro-emulator.1.in ${CMAKE_BINARY_DIR}/tavro-emulator.1 @ONLY)

include(GNUInstallDirs)
# What the package holds beside the binary, made by the built programs themselves: the manual pages
# (compressed, as Debian installs them) and the completion scripts.
set(TAVRO_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
add_custom_command(
  OUTPUT ${TAVRO_PACKAGE_FILES}/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TAVRO_PACKAGE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRO_PACKAGE_FILES}
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH} $<TARGET_FILE:tavro-man>
    ${TAVRO_PACKAGE_FILES}/man
  COMMAND find ${TAVRO_PACKAGE_FILES}/man -name "*.1" -exec gzip -9n {} +
  COMMAND sh -c "$<TARGET_FILE:tavro> completion bash > ${TAVRO_PACKAGE_FILES}/tavro.bash"
  COMMAND sh -c "$<TARGET_FILE:tavro> completion zsh > ${TAVRO_PACKAGE_FILES}/_tavro"
  COMMAND sh -c "$<TARGET_FILE:tavro> completion fish > ${TAVRO_PACKAGE_FILES}/tavro.fish"
  COMMAND sh -c "gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${TAVRO_PACKAGE_FILES}/changelog.gz"
  COMMAND sh -c "gzip -9nc ${CMAKE_BINARY_DIR}/tavro-emulator.1 > ${TAVRO_PACKAGE_FILES}/tavro-emulator.1.gz"
  COMMAND ${CMAKE_COMMAND} -E touch ${TAVRO_PACKAGE_FILES}/stamp
  DEPENDS tavro tavro-man ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/tavro-emulator.1
  VERBATIM)
add_custom_target(package-files DEPENDS ${TAVRO_PACKAGE_FILES}/stamp)

set(TAVRO_DOC ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavro)
install(TARGETS tavro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tavro)
install(DIRECTORY ${TAVRO_PACKAGE_FILES}/man/man1 DESTINATION ${CMAKE_INSTALL_MANDIR} COMPONENT tavro)
install(DIRECTORY ${TAVRO_PACKAGE_FILES}/man/id/man1 DESTINATION ${CMAKE_INSTALL_MANDIR}/id COMPONENT tavro)
install(FILES ${TAVRO_PACKAGE_FILES}/tavro.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  RENAME tavro COMPONENT tavro)
install(FILES ${TAVRO_PACKAGE_FILES}/_tavro DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions
  COMPONENT tavro)
install(FILES ${TAVRO_PACKAGE_FILES}/tavro.fish DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d
  COMPONENT tavro)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${TAVRO_DOC}
  COMPONENT tavro)
install(FILES ${TAVRO_PACKAGE_FILES}/changelog.gz DESTINATION ${TAVRO_DOC} COMPONENT tavro)
if(TAVRO_CURL_STATIC)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tavro.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tavro COMPONENT tavro)
endif()
install(TARGETS tavro-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator)
install(FILES ${TAVRO_PACKAGE_FILES}/tavro-emulator.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT emulator)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavro-emulator
  COMPONENT emulator)
install(FILES ${TAVRO_PACKAGE_FILES}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavro-emulator
  COMPONENT emulator)

set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION ${TAVRO_VERSION})
set(CPACK_PACKAGE_VENDOR "ferrowave")
set(CPACK_PACKAGE_CONTACT "tavro maintainers <tavro@ferrowave.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
set(CPACK_COMPONENTS_ALL tavro emulator)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TAVRO_PACKAGE_NAME tavro)
set(CPACK_DEBIAN_EMULATOR_PACKAGE_NAME tavro-emulator)
if(NOT TAVRO_CURL_STATIC)
  # The system's libcurl is loaded when the first request is made: dpkg-shlibdeps cannot see it.
  set(CPACK_DEBIAN_TAVRO_PACKAGE_DEPENDS "libcurl4 (>= 7.88)")
endif()
# The first line is the synopsis; CPack indents the others as they are.
set(CPACK_DEBIAN_TAVRO_DESCRIPTION "command-line client of the ferrowave application platform
tavro signs in with an API token, creates and inspects applications, deploys
code (a folder, a single HTML page, a GitHub repository or a container image),
follows builds and logs, and manages environment variables, custom domains and
PostgreSQL databases.")
set(CPACK_DEBIAN_EMULATOR_DESCRIPTION "local emulator of the ferrowave platform API for tavro
tavro-emulator stands in for the platform's API and storage on one machine, so
that tavro and scripts that use it can be tried and tested without an account.")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_TAVRO_FILE_NAME tavro_${TAVRO_VERSION}_linux_amd64)
set(CPACK_ARCHIVE_EMULATOR_FILE_NAME tavro-emulator_${TAVRO_VERSION}_linux_amd64)
include(CPack)
