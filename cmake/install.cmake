# Install rules and packages.
#
# Linux (cmake --install build/<dir> [--prefix P]):
#   P/bin/Tolvek_tray
#   P/share/tolvek-tray/        the six icons; the program's working directory,
#                               which holds no scanner, so the user's own
#                               Tolvek_scanner.exe is found on PATH
#   P/share/tolvek-tray/tolvek-tray-autostart.desktop
#                               to copy to ~/.config/autostart/ for one user
#   P/lib/tolvek-tray/tolvek-tray-xembed.so   the XEmbed tray module
#   P/lib/tolvek-tray/tolvek-tray-mqtt.so     the MQTT module
#   P/lib/tolvek-tray/tolvek-tray-demo-scanner the stand-in scanner, under a
#                               name the program never starts by itself
#   P/lib/tolvek-tray/tolvek-tray-demo         runs the program with the
#                               stand-in in a home of its own
#   P/share/applications/tolvek-tray.desktop
#   P/share/applications/tolvek-tray-settings.desktop   opens the settings file
#   P/share/applications/tolvek-tray-demo.desktop   (never autostarted)
#   P/share/icons/hicolor/<size>/apps/tolvek-tray.png   the program's icon, which
#                               every entry names, 16x16 to 256x256
#   P/share/metainfo/org.example.tolvek.tray.metainfo.xml   what software
#                               centres show of the program
#   P/etc/xdg/autostart/tolvek-tray.desktop   (TOLVEK_SYSTEM_AUTOSTART, every user;
#                               /etc/xdg/autostart when P is /usr)
# The program finds its icons in its working directory, so the entries start
# it with Path= set to P/share/tolvek-tray.
#
# Windows (cpack in the build folder): a ZIP holding Tolvek_tray.exe, the
# six icons and the MQTT library's licence notice side by side; the real
# scanner is put beside them.

set(_tolvek_icons grey green greenyellow yellow orange red)
list(TRANSFORM _tolvek_icons PREPEND ${PROJECT_SOURCE_DIR}/assets/)
list(TRANSFORM _tolvek_icons APPEND .png)

if(WIN32)
  if(TARGET Tolvek_tray)
    install(TARGETS Tolvek_tray RUNTIME DESTINATION .)
  endif()
  install(FILES ${_tolvek_icons} DESTINATION .)
  if(EXISTS ${PROJECT_BINARY_DIR}/libmosquitto-licence.txt)
    install(FILES ${PROJECT_BINARY_DIR}/libmosquitto-licence.txt DESTINATION .)
  endif()
  if(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    include(InstallRequiredSystemLibraries)
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/package-nsis.cmake)
else()
  option(TOLVEK_SYSTEM_AUTOSTART "Install an XDG autostart entry for every user under <prefix>/etc/xdg/autostart" ON)
  set(_tolvek_share ${CMAKE_INSTALL_DATADIR}/tolvek-tray)

  if(TARGET Tolvek_tray)
    install(TARGETS Tolvek_tray RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(FILES ${_tolvek_icons} DESTINATION ${_tolvek_share})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.example.tolvek.tray.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The stand-in scanner is installed under a name of its own: were it
  # Tolvek_scanner.exe in the working directory, every user would get
  # simulated sensors, and a real scanner on PATH would never run. Renamed
  # after the install so that it is stripped like any target.
  set(_tolvek_lib lib/tolvek-tray)
  if(TARGET tolvek_scanner)
    install(TARGETS tolvek_scanner RUNTIME DESTINATION ${_tolvek_lib})
    install(CODE "
      set(_lib \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_tolvek_lib}\")
      file(RENAME \"\${_lib}/$<TARGET_FILE_NAME:tolvek_scanner>\" \"\${_lib}/tolvek-tray-demo-scanner\")
      # Earlier installs linked the stand-in into the working directory.
      set(_old_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_tolvek_share}/Tolvek_scanner.exe\")
      if(IS_SYMLINK \"\${_old_link}\")
        file(READ_SYMLINK \"\${_old_link}\" _target)
        if(_target STREQUAL \"../../${_tolvek_lib}/Tolvek_scanner.exe\")
          file(REMOVE \"\${_old_link}\")
        endif()
      endif()
    ")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/tolvek-tray-demo.in
                   ${PROJECT_BINARY_DIR}/packaging/tolvek-tray-demo @ONLY)
    install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/tolvek-tray-demo DESTINATION ${_tolvek_lib})
  endif()
  # The XEmbed tray module, where the program looks for it: <prefix>/lib/tolvek-tray.
  if(TARGET tolvek_tray_xembed)
    install(TARGETS tolvek_tray_xembed LIBRARY DESTINATION ${_tolvek_lib})
  endif()
  # The MQTT module, likewise.
  if(TARGET tolvek_tray_mqtt)
    install(TARGETS tolvek_tray_mqtt LIBRARY DESTINATION ${_tolvek_lib})
  endif()

  # The entries name absolute paths, so they are made at install time, from
  # the prefix actually installed to (cmake --install --prefix included).
  set(_tolvek_entries ${PROJECT_BINARY_DIR}/packaging)
  install(CODE "
    set(TOLVEK_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Tolvek_tray\")
    set(TOLVEK_RUN_DIR \"\${CMAKE_INSTALL_PREFIX}/${_tolvek_share}\")
    set(TOLVEK_DEMO \"\${CMAKE_INSTALL_PREFIX}/${_tolvek_lib}/tolvek-tray-demo\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/tolvek-tray.desktop.in\"
                   \"${_tolvek_entries}/tolvek-tray.desktop\" @ONLY)
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/tolvek-tray-demo.desktop.in\"
                   \"${_tolvek_entries}/tolvek-tray-demo.desktop\" @ONLY)
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/tolvek-tray-autostart.desktop.in\"
                   \"${_tolvek_entries}/autostart/tolvek-tray.desktop\" @ONLY)
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/tolvek-tray-autostart.desktop.in\"
                   \"${_tolvek_entries}/tolvek-tray-autostart.desktop\" @ONLY)
    file(INSTALL \"${_tolvek_entries}/tolvek-tray.desktop\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
    file(INSTALL \"${_tolvek_entries}/tolvek-tray-autostart.desktop\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${_tolvek_share}\")
  ")
  # "Tolvek Tray settings" in the desktop's menu: opens the settings file in
  # an editor, creating it the first time.
  install(CODE "
    set(TOLVEK_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Tolvek_tray\")
    set(TOLVEK_RUN_DIR \"\${CMAKE_INSTALL_PREFIX}/${_tolvek_share}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/tolvek-tray-settings.desktop.in\"
                   \"${_tolvek_entries}/tolvek-tray-settings.desktop\" @ONLY)
    file(INSTALL \"${_tolvek_entries}/tolvek-tray-settings.desktop\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  ")
  if(TARGET tolvek_scanner)
    install(CODE "
      file(INSTALL \"${_tolvek_entries}/tolvek-tray-demo.desktop\"
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
    ")
  endif()
  if(TOLVEK_SYSTEM_AUTOSTART)
    # Desktops read system autostart entries from /etc/xdg, so a /usr install
    # puts its entry there, as GNUInstallDirs does for /usr's etc.
    install(CODE "
      set(_autostart \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
      if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"/usr\")
        set(_autostart /etc/xdg/autostart)
      endif()
      file(INSTALL \"${_tolvek_entries}/autostart/tolvek-tray.desktop\" DESTINATION \"\${_autostart}\")
    ")
  endif()
  set(CPACK_GENERATOR TGZ)
  include(${CMAKE_CURRENT_LIST_DIR}/package-deb.cmake)
endif()

set(CPACK_PACKAGE_NAME "TolvekTray")
set(CPACK_PACKAGE_VENDOR "Tolvek")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Notification-area companion for Tolvek wireless CO2 sensors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Tolvek Tray")
include(CPack)
