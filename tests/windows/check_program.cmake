# Checks the built program without running it:
#   cmake -DPROGRAM=<exe> -DOBJDUMP=<objdump> -P check_program.cmake
# It must be a GUI program that needs no DLL but the system's own, so that
# it runs from a plain folder on any Windows 10 or 11.
cmake_minimum_required(VERSION 3.25)

set(_system_dlls
  advapi32.dll bcrypt.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
  shell32.dll shlwapi.dll user32.dll windowscodecs.dll ws2_32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM}
  OUTPUT_VARIABLE _headers RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()

if(NOT _headers MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "${PROGRAM} is not a GUI (windows subsystem) program")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" _imports "${_headers}")
if(NOT _imports)
  message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
set(_foreign "")
foreach(_import ${_imports})
  string(REPLACE "DLL Name: " "" _dll "${_import}")
  string(STRIP "${_dll}" _dll)
  string(TOLOWER "${_dll}" _dll)
  if(NOT _dll IN_LIST _system_dlls)
    list(APPEND _foreign ${_dll})
  endif()
endforeach()
if(_foreign)
  message(FATAL_ERROR "${PROGRAM} needs DLLs that Windows does not ship: ${_foreign}")
endif()

file(SIZE ${PROGRAM} _size)
message(STATUS "${PROGRAM}: GUI program, ${_size} bytes, imports: ${_imports}")
