# Cross-building for another Linux architecture with Debian's cross
# compilers, the target's libraries unpacked into a sysroot, and the tests
# run under qemu-user. Set MACHINEID_TRIPLET, MACHINEID_QEMU and
# MACHINEID_SYSROOT (cross_test.sh does).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MACHINEID_PROCESSOR})
set(CMAKE_C_COMPILER ${MACHINEID_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MACHINEID_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH ${MACHINEID_SYSROOT} /usr/${MACHINEID_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${MACHINEID_TRIPLET})
# The target's headers, with its own openssl/opensslconf.h, come before the
# compiler's.
include_directories(SYSTEM ${MACHINEID_SYSROOT}/usr/include/${MACHINEID_TRIPLET} ${MACHINEID_SYSROOT}/usr/include)
link_directories(${MACHINEID_SYSROOT}/usr/lib/${MACHINEID_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR ${MACHINEID_QEMU};-L;/usr/${MACHINEID_TRIPLET};-E;LD_LIBRARY_PATH=${MACHINEID_SYSROOT}/usr/lib/${MACHINEID_TRIPLET})
