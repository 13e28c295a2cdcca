# Debian package (cpack -G DEB in a Linux build folder):
#   tolvek-tray_<version>_<arch>.deb, installing to /usr, with the system
#   autostart entry in /etc/xdg/autostart as a conffile.
# Dependencies come from dpkg-shlibdeps over what the files link: the
# program's and the scanner's as Depends, the XEmbed module's (GTK 3) as
# Recommends, since the program runs without it wherever a
# StatusNotifierWatcher exists.

set(CPACK_DEBIAN_PACKAGE_NAME tolvek-tray)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tolvek Tray maintainers <tray@tolvek.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line (synopsis) is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tolvek Tray reads the data file a scanner writes, colours its tray icon by
the CO2 level of the watched sensor, notifies when the level rises, and
shows the readings in its tooltip and menu. It docks in trays that speak
StatusNotifierItem, and in XEmbed system trays through GTK 3.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ON)

# Debian's documentation files every package carries.
set(_tolvek_doc ${CMAKE_INSTALL_DATADIR}/doc/tolvek-tray)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${_tolvek_doc})
set(_tolvek_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${_tolvek_changelog}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${_tolvek_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
add_custom_target(tolvek_changelog ALL DEPENDS ${_tolvek_changelog})
install(FILES ${_tolvek_changelog} DESTINATION ${_tolvek_doc})
set(_tolvek_manual ${PROJECT_BINARY_DIR}/packaging/Tolvek_tray.1.gz)
add_custom_command(
  OUTPUT ${_tolvek_manual}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/Tolvek_tray.1 > ${_tolvek_manual}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/Tolvek_tray.1)
add_custom_target(tolvek_manual ALL DEPENDS ${_tolvek_manual})
install(FILES ${_tolvek_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Worked out when cpack runs, from the files as built.
set(_depends_on "")
foreach(_target Tolvek_tray tolvek_scanner)
  if(TARGET ${_target})
    list(APPEND _depends_on "$<TARGET_FILE:${_target}>")
  endif()
endforeach()
set(_recommends_from "")
if(TARGET tolvek_tray_xembed)
  set(_recommends_from "$<TARGET_FILE:tolvek_tray_xembed>")
endif()
set(CPACK_TOLVEK_DEB_FILES ${PROJECT_BINARY_DIR}/packaging/deb-files.cmake)
file(GENERATE OUTPUT ${CPACK_TOLVEK_DEB_FILES} CONTENT
     "set(TOLVEK_DEB_DEPENDS_ON \"${_depends_on}\")\nset(TOLVEK_DEB_RECOMMENDS_FROM \"${_recommends_from}\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-config.cmake)
