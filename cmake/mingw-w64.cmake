# Cross build of the Windows launcher with Debian's mingw-w64 compilers
# (POSIX thread model, for std::thread). Use:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVANEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVANEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVANEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${MORVANEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${MORVANEL_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw-w64 tree only; the host's
# /usr/include is never searched (cmake/windows-deps.cmake exposes just the
# header-only libraries the launcher uses).
set(CMAKE_FIND_ROOT_PATH /usr/${MORVANEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -O2: at -O3 GCC 12 reports false -Wrestrict overlaps inside std::string.
# Release executables carry no symbols.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-s" CACHE STRING "")
