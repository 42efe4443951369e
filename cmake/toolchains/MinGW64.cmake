# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain. The posix thread model is
# the one whose C++ library has std::thread. Everything links statically, so the products need no
# MinGW run-time DLLs beside them.
#
# VELUNDA_WINDOWS_DEPS names the prefix where scripts/install-windows-deps.sh put the libraries
# that Debian's JUCE expects from the system (zlib, libpng, libjpeg, FFTW).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELUNDA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELUNDA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELUNDA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELUNDA_MINGW_TRIPLE}-windres)

# Try-compiles see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELUNDA_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${VELUNDA_MINGW_TRIPLE} ${VELUNDA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config's library folders are absolute paths into that prefix; they must not be re-rooted.
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's package and its juceaide are the native Linux ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

if(VELUNDA_WINDOWS_DEPS)
    set(ENV{PKG_CONFIG_LIBDIR} "${VELUNDA_WINDOWS_DEPS}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Debian's JUCE also asks for zlib by name ("-lz"), so the prefix is a library folder of every link.
set(VELUNDA_MINGW_LINK_FLAGS "-static")
if(VELUNDA_WINDOWS_DEPS)
    string(APPEND VELUNDA_MINGW_LINK_FLAGS " -L${VELUNDA_WINDOWS_DEPS}/lib")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VELUNDA_MINGW_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VELUNDA_MINGW_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VELUNDA_MINGW_LINK_FLAGS}")
