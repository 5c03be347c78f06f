# What both MinGW-w64 toolchain files share: Debian's cross compilers for
# IM_MINGW_TARGET (i686-w64-mingw32 or x86_64-w64-mingw32), in their posix
# thread model, which std::thread and std::mutex need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${IM_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IM_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${IM_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${IM_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
