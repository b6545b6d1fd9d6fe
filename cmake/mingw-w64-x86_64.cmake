# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread model).
# Used both for the Qt and libpq cross-build and for Brevane itself.
#
# BREVANE_WIN_PREFIXES (a CMake list, or the environment variable of the same name with
# ':' between entries) names prefixes that hold target libraries built for this triple,
# such as the cross-built Qt and libpq. They are searched as if they were part of the
# MinGW sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${_triple}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${_triple}-windres)
set(CMAKE_AR /usr/bin/${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${_triple}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${_triple}-objdump CACHE FILEPATH "")

if(NOT BREVANE_WIN_PREFIXES AND DEFINED ENV{BREVANE_WIN_PREFIXES})
  string(REPLACE ":" ";" BREVANE_WIN_PREFIXES "$ENV{BREVANE_WIN_PREFIXES}")
endif()
# try_compile() projects get the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BREVANE_WIN_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${BREVANE_WIN_PREFIXES})
list(APPEND CMAKE_PREFIX_PATH ${BREVANE_WIN_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Qt built for the target finds its code generators (moc, uic, rcc) in the host's Qt.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# ctest runs the test programs through Wine.
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
