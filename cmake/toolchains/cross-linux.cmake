# Shared part of the cross toolchain files. The including file sets
# CROSS_TRIPLET (the compiler's prefix, e.g. s390x-linux-gnu), CROSS_MULTIARCH
# (Debian's library directory name for the target, e.g. i386-linux-gnu for
# the i686 compiler), CROSS_PROCESSOR and, for targets that this host cannot
# run, CROSS_QEMU (the user-mode emulator's name).
#
# Libraries of the target (zlib, libcrypto, GoogleTest) come from a sysroot
# directory given as -DCROSS_SYSROOT=<dir>: Debian packages of the target
# unpacked with dpkg-deb, plus GoogleTest built with this toolchain (see
# scripts/cross-test). The C library itself comes with the cross compiler, so
# the sysroot is not passed to the compiler as --sysroot.
#
# Every program is linked statically: the tests then run under the emulator
# without a target loader, and a native i386 binary runs inside a device root
# that holds only the host's 64-bit libraries.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_MULTIARCH})

set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)

# try_compile projects read this file again; they need the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
if(CROSS_SYSROOT)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${CROSS_SYSROOT})
  # Debian keeps the target's own configuration headers (opensslconf.h, ...)
  # under a directory named after the triplet.
  foreach(language C CXX)
    set(CMAKE_${language}_STANDARD_INCLUDE_DIRECTORIES
        ${CROSS_SYSROOT}/usr/include/${CROSS_MULTIARCH}
        ${CROSS_SYSROOT}/usr/include)
  endforeach()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS TRUE)

if(CROSS_QEMU)
  find_program(CROSS_QEMU_PROGRAM NAMES ${CROSS_QEMU}-static ${CROSS_QEMU})
  if(CROSS_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU_PROGRAM})
  endif()
endif()
