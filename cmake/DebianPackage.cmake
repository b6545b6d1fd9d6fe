# The Debian package (scripts/package-deb.sh): `cpack -G DEB` in the build tree writes
# brevane_<version>_amd64.deb from the install rules, with the manual pages, the copyright and
# changelog files Debian asks for, and dependencies worked out from the binaries.
set(man_pages Brevane.1 brevane-make-table.1 brevane-template-check.1 brevane-demo-data.1)
set(man_outputs)
foreach(page IN LISTS man_pages)
  configure_file(${PROJECT_SOURCE_DIR}/resources/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  # Compressed without a name or a time stamp, so that two builds give the same file.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page} VERBATIM)
  list(APPEND man_outputs ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(brevane_man ALL DEPENDS ${man_outputs} ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brevane)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brevane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brevane")
set(CPACK_PACKAGE_CONTACT "Brevane maintainers <brevane@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # brevane_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins are loaded at run time, so the binaries do not name them: the embedded default's
# driver is needed, the others as the aliases choose.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-liberation, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql, libqt6sql6-mysql, libqt6sql6-ibase, libqt6sql6-odbc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "purge of unsold items without stock from a point-of-sale item master")
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Brevane lists the items sold in a period whose summed stock balance is zero
in an editable grid with a check box per row and, after a confirmation,
deletes every ticked item from the item-master tables of the application
database and the stock tables of the stock database. It previews, prints or
prints to a text file a listing of the rows found. The package holds the
program, its tools (brevane-make-table, brevane-template-check,
brevane-demo-data), the listing template and the operator's guide.")
include(CPack)
