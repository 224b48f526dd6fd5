# ARMv7-A Linux with VFPv3 and NEON, EABI5 with the soft-float calling
# convention, built by Debian's cross compiler against glibc 2.31
# (scripts/setup-arm-sysroot), so that the binary loads on glibc 2.27 and
# later.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

include(${CMAKE_CURRENT_LIST_DIR}/../Target.cmake)
set(CMAKE_C_COMPILER ${HELLOVELMORANE_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HELLOVELMORANE_TARGET_TRIPLET}-g++)

get_filename_component(_hello_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(HELLOVELMORANE_ARM_SYSROOT "${_hello_root}/${HELLOVELMORANE_LINK_SYSROOT}"
    CACHE PATH "The glibc 2.31 sysroot that scripts/setup-arm-sysroot builds")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HELLOVELMORANE_ARM_SYSROOT)
set(_hello_libc "${HELLOVELMORANE_ARM_SYSROOT}/usr/${HELLOVELMORANE_TARGET_TRIPLET}")
if(NOT EXISTS "${_hello_libc}/lib/libc.so")
    message(FATAL_ERROR
        "No glibc 2.31 for ARM at ${HELLOVELMORANE_ARM_SYSROOT}: "
        "run scripts/setup-arm-sysroot")
endif()

# Debian's cross compiler searches its own directory, with glibc 2.36, before
# any sysroot: -B and -L put glibc 2.31 first, and --sysroot makes the linker
# find the files that its libc.so script names.
set(CMAKE_SYSROOT "${HELLOVELMORANE_ARM_SYSROOT}")

# Its headers are searched in the compiler's own order, with glibc 2.31's
# in the place of the C libraries it lists (its own, and the host's). The
# C++ headers reach the C library's through #include_next, which would
# otherwise find glibc 2.36's after any directory put first.
function(_hello_include_flags language compiler result)
    execute_process(COMMAND ${compiler} -E -v -x ${language} /dev/null
        OUTPUT_QUIET ERROR_VARIABLE search RESULT_VARIABLE failed)
    if(failed OR NOT search MATCHES "<...> search starts here:\n(.*)End of search list")
        message(FATAL_ERROR "${compiler} does not list its header directories: install g++-arm-linux-gnueabi")
    endif()
    string(REGEX REPLACE "\n *" ";" directories "${CMAKE_MATCH_1}")
    set(flags "-nostdinc")
    set(libc_placed FALSE)
    foreach(directory IN LISTS directories)
        string(STRIP "${directory}" directory)
        if(directory STREQUAL "")
            continue()
        elseif(NOT EXISTS "${directory}/features.h")
            string(APPEND flags " -isystem ${directory}")
        elseif(NOT libc_placed)
            string(APPEND flags " -isystem ${_hello_libc}/include")
            set(libc_placed TRUE)
        endif()
    endforeach()
    set(${result} "${flags}" PARENT_SCOPE)
endfunction()
_hello_include_flags(c "${CMAKE_C_COMPILER}" _hello_c_includes)
_hello_include_flags(c++ "${CMAKE_CXX_COMPILER}" _hello_cxx_includes)
# Tells the tests that this toolchain, and not an SDK's, builds the project.
set(HELLOVELMORANE_SYSROOT_HEADERS ON)
# Hardened as Yocto's security flags do it; debug paths relative to the
# source, so that the same source builds the same binary in any directory.
set(_hello_hardening "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(_hello_paths "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
set(_hello_flags "${HELLOVELMORANE_TARGET_FLAGS} -B${_hello_libc}/lib/ ${_hello_hardening} ${_hello_paths}")
set(CMAKE_C_FLAGS_INIT "${_hello_flags} ${_hello_c_includes}")
set(CMAKE_CXX_FLAGS_INIT "${_hello_flags} ${_hello_cxx_includes}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-B${_hello_libc}/lib/ -L${_hello_libc}/lib -Wl,-z,relro,-z,now -Wl,-z,noexecstack -Wl,--hash-style=gnu -Wl,--as-needed")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

