# Cross-compiling for 64-bit ARM Linux with Debian's aarch64-linux-gnu compilers, against the
# arm64 libraries that multiarch installs beside this machine's own (scripts/setup.sh arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The compilers are GCC's cross-compilers, unless CC and CXX name clang (as for the fuzz target),
# which is told the target instead; a native compiler that CXX names for other builds (g++, say)
# could not make aarch64 code, so it is not taken.
if(NOT DEFINED CMAKE_CXX_COMPILER AND NOT "$ENV{CXX}" MATCHES "clang")
    set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
endif()
if(NOT DEFINED CMAKE_C_COMPILER AND NOT "$ENV{CC}" MATCHES "clang")
    set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
endif()
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)

# Multiarch keeps the arm64 libraries in /usr/lib/aarch64-linux-gnu, beside the headers every
# architecture shares in /usr/include: the root is this machine's own, and only the libraries'
# architecture differs. Programs run at build time (help2man, the test discovery) are this
# machine's; libraries, headers and packages are looked up for the target.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must see only the arm64 libraries' .pc files, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# qemu's user-mode emulation runs the aarch64 programs here: the tests, their discovery, and the
# programs whose --help makes the manual pages. The dynamic loader and the libraries are those
# multiarch installed, under the root directory.
find_program(KALIDROME_QEMU qemu-aarch64)
if(KALIDROME_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KALIDROME_QEMU} -L /)
endif()

# The Debian package is for arm64, and its dependencies come from the arm64 libraries.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
