# 32-bit big-endian, the router's own processor (tests run under qemu-ppc).
set(CROSS_TRIPLET powerpc-linux-gnu)
set(CROSS_MULTIARCH powerpc-linux-gnu)
set(CROSS_PROCESSOR powerpc)
set(CROSS_QEMU qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
