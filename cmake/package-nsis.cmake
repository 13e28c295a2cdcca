# The Windows setup program: cpack in the Windows build folder makes
# TolvekTray-<version>-win64.exe (NSIS, per-user, 64-bit) besides the
# portable ZIP. makensis comes from the nsis package on Debian. The script
# is platform/windows/setup/NSIS.template.in; it installs into
# %LOCALAPPDATA%\Programs\Tolvek Tray:
#   Tolvek_tray.exe, the six icons, Scanner.txt (where the real scanner goes),
#   libmosquitto-licence.txt (the MQTT library's licence notice),
#   Tolvek_scanner.exe when one sits beside the setup program, Uninstall.exe;
#   a Start menu shortcut and, unless turned off, a Startup shortcut, both
#   starting the program in the install folder.
install(FILES ${PROJECT_SOURCE_DIR}/platform/windows/setup/Scanner.txt DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
# CPack takes NSIS.template.in from the module path.
list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/platform/windows/setup)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/Tolvek_tray.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/Tolvek_tray.ico)
# The welcome and finish pages' side picture, drawn by assets/generate_icons.py.
set(CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP ${PROJECT_SOURCE_DIR}/assets/setup-panel.bmp)
