# The program for 32-bit ARM boards with hardware floating point (armhf: an
# older Raspberry Pi, or any ARMv7 board on a 32-bit system), built on a
# Debian machine with its cross compiler (package g++-arm-linux-gnueabihf).
# Built for Release it is statically linked like the program for this
# machine. qemu-arm-static (package qemu-user-static) runs it here, for the
# tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VANTORIX_TARGET_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
# The whole program is built by this one compiler, so GCC's note that an
# argument is passed otherwise than by compilers before GCC 7.1 concerns no
# call the program makes.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
