# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (the posix
# thread model, which std::thread needs). Used by the "mingw" preset; there is
# no Qt for Windows here, so only the Qt-free core and its tests are built, and
# the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_qm7rt_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_qm7rt_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_qm7rt_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_qm7rt_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_qm7rt_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: no compiler runtime DLLs to put on Wine's path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, in a Wine prefix of the build folder's own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine-prefix")
