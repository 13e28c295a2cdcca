# Debian's GoogleTest packages hold Linux libraries only; a Windows build
# compiles GoogleTest from its sources; its targets carry the names that
# find_package(GTest) would give.
set(TOLVEK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${TOLVEK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(_lib gtest gtest_main gmock gmock_main)
  # Third-party code: our warning policy is not theirs.
  target_compile_options(${_lib} PRIVATE -Wno-error)
  if(NOT TARGET GTest::${_lib})
    add_library(GTest::${_lib} ALIAS ${_lib})
  endif()
endforeach()
