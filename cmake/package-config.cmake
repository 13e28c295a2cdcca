# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  include(${CPACK_TOLVEK_DEB_FILES})
  set(_work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
  file(MAKE_DIRECTORY ${_work}/debian)
  # dpkg-shlibdeps wants a source package around the files it looks at.
  file(WRITE ${_work}/debian/control "Source: tolvek-tray\n\nPackage: tolvek-tray\nArchitecture: any\n")
  set(_args -O)
  foreach(_file IN LISTS TOLVEK_DEB_DEPENDS_ON)
    list(APPEND _args -e${_file})
  endforeach()
  if(TOLVEK_DEB_RECOMMENDS_FROM)
    list(APPEND _args -dRecommends)
    foreach(_file IN LISTS TOLVEK_DEB_RECOMMENDS_FROM)
      list(APPEND _args -e${_file})
    endforeach()
  endif()
  execute_process(COMMAND dpkg-shlibdeps ${_args}
                  WORKING_DIRECTORY ${_work}
                  OUTPUT_VARIABLE _out
                  RESULT_VARIABLE _result
                  ERROR_VARIABLE _err)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${_err}")
  endif()
  # dpkg-shlibdeps leaves out of Recommends what Depends already has.
  if(_out MATCHES "shlibs:Depends=([^\n]*)")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  endif()
  if(_out MATCHES "shlibs:Recommends=([^\n]*)")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}")
  endif()
endif()
