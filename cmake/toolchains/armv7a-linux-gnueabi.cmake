# ARMv7-A Linux with VFPv3 and NEON, EABI5 with the soft-float calling
# convention, built by Debian's cross compiler against glibc 2.31
# (scripts/setup-arm-sysroot), so that the binary loads on glibc 2.27 and
# later. Target binaries run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

get_filename_component(_hello_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(HELLOVELMORANE_ARM_SYSROOT "${_hello_root}/.sysroots/glibc-2.31"
    CACHE PATH "The glibc 2.31 sysroot that scripts/setup-arm-sysroot builds")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HELLOVELMORANE_ARM_SYSROOT)
set(_hello_libc "${HELLOVELMORANE_ARM_SYSROOT}/usr/arm-linux-gnueabi")
if(NOT EXISTS "${_hello_libc}/lib/libc.so")
    message(FATAL_ERROR
        "No glibc 2.31 for ARM at ${HELLOVELMORANE_ARM_SYSROOT}: "
        "run scripts/setup-arm-sysroot")
endif()

# Debian's cross compiler searches its own directory, with glibc 2.36, before
# any sysroot: -B, -L and -isystem put glibc 2.31 first, and --sysroot makes
# the linker find the files that its libc.so script names.
set(CMAKE_SYSROOT "${HELLOVELMORANE_ARM_SYSROOT}")
set(_hello_target "-march=armv7-a -mfpu=neon-vfpv3 -mfloat-abi=softfp")
set(_hello_libc_flags "-B${_hello_libc}/lib/ -isystem ${_hello_libc}/include")
# Hardened as Yocto's security flags do it; debug paths relative to the
# source, so that the same source builds the same binary in any directory.
set(_hello_hardening "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(_hello_paths "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
set(CMAKE_C_FLAGS_INIT
    "${_hello_target} ${_hello_libc_flags} ${_hello_hardening} ${_hello_paths}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-B${_hello_libc}/lib/ -L${_hello_libc}/lib -Wl,-z,relro,-z,now -Wl,-z,noexecstack -Wl,--hash-style=gnu -Wl,--as-needed")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu cortex-a8 -L "${_hello_libc}")
