# The program for 64-bit ARM boards (arm64: a Raspberry Pi 3, 4 or 5 on a
# 64-bit system), built on a Debian machine with its cross compiler
# (package g++-aarch64-linux-gnu). Built for Release it is statically linked
# like the program for this machine. qemu-aarch64-static (package
# qemu-user-static) runs it here, for the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VANTORIX_TARGET_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
