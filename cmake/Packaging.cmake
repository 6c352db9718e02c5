# The manual page, the copyright file and the Debian package: `cpack -G DEB` in the build
# directory after a build gives vantrel_VERSION_ARCH.deb.

# Debian ships manual pages compressed; -n keeps name and time out of the file, so that the
# same page always compresses to the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(VANTREL_MANUAL_PAGE ${PROJECT_SOURCE_DIR}/docs/vantrel.8)
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/vantrel.8.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${VANTREL_MANUAL_PAGE} > ${PROJECT_BINARY_DIR}/vantrel.8.gz
    DEPENDS ${VANTREL_MANUAL_PAGE}
    COMMENT "Compressing the manual page")
add_custom_target(manual_page ALL DEPENDS ${PROJECT_BINARY_DIR}/vantrel.8.gz)
install(FILES ${PROJECT_BINARY_DIR}/vantrel.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "The vantrel developers")
set(CPACK_PACKAGE_CONTACT "vantrel developers <vantrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "point the system mail aliases at the administrator")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# postmap is run and the MySQL client library is opened with dlopen, not linked, so the
# library scan finds neither. The version is the one the client's symbols file gives for
# every function vantrel looks up.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "postfix, libmariadb3 (>= 3.0.0)")
# The extended description; CPack puts the summary in front, a blank before every line and
# " ." for the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vantrel points the mail aliases of the system accounts mailer-daemon,
postmaster, root, anonymous, drweb-daemon and mailman at the administrator's
e-mail address, in the Postfix table hash:/var/spool/postfix/tarvo/aliases.
It writes the table by feeding the aliases to postmap.

The address is given on the command line, its domain converted to the ASCII
form of internationalised domain names, or read from the configuration
database of the management system.")

include(CPack)

if(BUILD_TESTING)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/package ${PROJECT_BINARY_DIR}/tests/package)
endif()
