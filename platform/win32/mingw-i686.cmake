# A 32-bit Windows target through Debian's mingw-w64 cross compiler: an independent set of
# Win32 headers against which the service must build as it does against ours.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TALVORIN_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TALVORIN_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TALVORIN_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${TALVORIN_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TALVORIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
