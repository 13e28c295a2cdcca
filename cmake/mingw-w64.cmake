# Cross build for 64-bit Windows with mingw-w64. The posix thread model is
# needed: the win32 model's libstdc++ has no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static, so the programs need no DLL but the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest (and anything else that runs a built program) goes through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)

# -O2 rather than -O3 for Release: GCC 12's -O3 reports false overlaps
# (-Wrestrict) inside libstdc++'s std::string, which -Werror turns into
# failures, and a tray program has no loop that -O3 would speed up.
# (The platform's -O3 is appended to the *_INIT flags, so the cache entries
# are set here, before it is read.)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for Release builds")
