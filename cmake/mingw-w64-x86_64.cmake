# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the -posix compilers, whose threads
# std::thread uses). Programs are linked statically, so they need no DLL beside them, and the tests
# run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quill_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quill_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quill_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${quill_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${quill_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
