# Debian package (cpack -G DEB in a Linux build folder):
#   tolvek-tray_<version>_<arch>.deb, installing to /usr, with the system
#   autostart entry in /etc/xdg/autostart as a conffile.
# Dependencies come from dpkg-shlibdeps over what the files link: the
# program's and the scanner's as Depends, the XEmbed module's (GTK 3) and the
# MQTT module's (libmosquitto1) as Recommends, since the program runs without
# the first wherever a StatusNotifierWatcher exists, and without the second
# unless a broker is set.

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
# The README, which `Tolvek_tray --help` points to.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${_tolvek_doc})
# Compressed when configuring, so an install never waits on a build step.
foreach(_source packaging/debian/changelog packaging/Tolvek_tray.1)
  get_filename_component(_name ${_source} NAME)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
  execute_process(COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/${_source}
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/${_name}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${_source})
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${_tolvek_doc})
install(FILES ${PROJECT_BINARY_DIR}/packaging/Tolvek_tray.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Worked out when cpack runs, from the files as built.
set(_depends_on "")
foreach(_target Tolvek_tray tolvek_scanner)
  if(TARGET ${_target})
    list(APPEND _depends_on "$<TARGET_FILE:${_target}>")
  endif()
endforeach()
set(_recommends_from "")
foreach(_target tolvek_tray_xembed tolvek_tray_mqtt)
  if(TARGET ${_target})
    list(APPEND _recommends_from "$<TARGET_FILE:${_target}>")
  endif()
endforeach()
set(CPACK_TOLVEK_DEB_FILES ${PROJECT_BINARY_DIR}/packaging/deb-files.cmake)
file(GENERATE OUTPUT ${CPACK_TOLVEK_DEB_FILES} CONTENT
     "set(TOLVEK_DEB_DEPENDS_ON \"${_depends_on}\")\nset(TOLVEK_DEB_RECOMMENDS_FROM \"${_recommends_from}\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-config.cmake)
