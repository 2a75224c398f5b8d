# Cross build for 64-bit Windows with Debian's mingw-w64 GCC, the -posix
# variant (the -win32 one has no std::thread or std::mutex). Tests run under
# wine. The libraries come from the cache scripts/win-deps fills; pass it as
# -DZL_WIN_DEPS=<folder> (scripts/win-deps prints the folder).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZL_MINGW}-windres)
set(CMAKE_AR ${ZL_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZL_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

find_program(ZL_WINE NAMES wine wine64)
if(ZL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZL_WINE})
endif()

set(ZL_WIN_DEPS "" CACHE PATH "Folder of the cross-built libraries (scripts/win-deps)")
set(CMAKE_FIND_ROOT_PATH /usr/${ZL_MINGW} ${ZL_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
