# CMake toolchain for the Windows cross build (`make windows`): 64-bit Windows with Debian's
# mingw-w64 GCC. The posix thread model gives the whole C++ threads library, as MSVC has it;
# its runtime (winpthread), libstdc++ and libgcc are linked in statically, so that a module
# needs nothing beside it but python312.dll and the system's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TESSELON_MINGW x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${TESSELON_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSELON_MINGW}-windres)

# Headers and libraries come from the mingw-w64 tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSELON_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes the static form of every library that has one: the C++ runtime and
# winpthread; the system's DLLs have only import libraries. Only PyInit_* (dllexport) is
# exported: nothing of the static runtime is exported automatically. The linker's warnings
# fail the build as the compiler's do, and no link time is written into the file.
set(TESSELON_MINGW_LINK "-static -Wl,--exclude-all-symbols -Wl,--fatal-warnings -Wl,--no-insert-timestamp")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${TESSELON_MINGW_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TESSELON_MINGW_LINK}")
