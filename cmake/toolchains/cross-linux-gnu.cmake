# What the cross builds share: Debian's cross compiler for the triple set by
# the toolchain file that includes this, and its own C library and headers
# only, never this machine's.
set(CMAKE_CXX_COMPILER ${VANTORIX_TARGET_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VANTORIX_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
