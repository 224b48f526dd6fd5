# The tests of the ARM build: the behaviour suite under the emulator, once for
# each C library, the booted kernel, the ELF contract and what ships.

# The toolchain file links every ARM build against the fetched sysroot.
set_property(DIRECTORY APPEND PROPERTY LABELS fetched:sysroot)

# The suite's runner is built for this machine, and the program it
# starts runs under the emulator once for each C library root (for
# `qemu-arm -L`) in HELLOVELMORANE_TEST_RUNTIMES, each given as ROOT or
# NAME=ROOT; a ROOT alone is named glibc-VERSION, as its libc.so.6 says.
# By default: the link sysroot's glibc, and the cross compiler's own.
set(HELLOVELMORANE_TEST_RUNTIMES
    "${HELLOVELMORANE_ARM_SYSROOT}/usr/${HELLOVELMORANE_TARGET_TRIPLET};${PROJECT_SOURCE_DIR}/${HELLOVELMORANE_CROSS_GLIBC_ROOT}"
    CACHE STRING "The C library roots to run the ARM program on, as ROOT or NAME=ROOT")
find_program(QEMU_ARM qemu-arm REQUIRED)
find_program(HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)

# An SDK's environment names the target's toolchain file, compiler and
# flags; the runner takes none of them.
include(ExternalProject)
set(runner_dir ${CMAKE_CURRENT_BINARY_DIR}/behaviour)
ExternalProject_Add(behaviour_runner
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/behaviour
    BINARY_DIR ${runner_dir}
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=
        -DCMAKE_CXX_COMPILER=${HOST_CXX}
        -DHELLOVELMORANE_DEVELOPER_MODE=${HELLOVELMORANE_DEVELOPER_MODE}
        -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
        -DCMAKE_CXX_FLAGS=
        -DCMAKE_EXE_LINKER_FLAGS=
    BUILD_BYPRODUCTS ${runner_dir}/behaviour_test
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
# It runs here, even under an SDK's toolchain file that names an
# emulator for the target's programs.
add_executable(behaviour_test IMPORTED)
set_target_properties(behaviour_test PROPERTIES
    IMPORTED_LOCATION ${runner_dir}/behaviour_test
    CROSSCOMPILING_EMULATOR "")
add_dependencies(behaviour_test behaviour_runner)

# The booted guest's clock cases need the build whose lines come four
# seconds apart, and a helper that sets the clock past 2038 through the
# 64-bit call, static so that it runs apart from the C library under test.
add_subdirectory(misbehaving)
enable_language(C)
add_executable(set-clock ${PROJECT_SOURCE_DIR}/board/guest/set-clock.c)
hellovelmorane_warnings(set-clock)
set_property(TARGET set-clock APPEND_STRING PROPERTY LINK_FLAGS " -static")

foreach(runtime IN LISTS HELLOVELMORANE_TEST_RUNTIMES)
    if(runtime MATCHES "^([^=/]+)=(.+)$")
        set(name ${CMAKE_MATCH_1})
        set(root ${CMAKE_MATCH_2})
    else()
        set(root ${runtime})
        hellovelmorane_glibc_version(${root} version)
        set(name glibc-${version})
    endif()
    if(NOT EXISTS ${root}/lib/ld-linux.so.3 OR name STREQUAL "glibc-")
        message(FATAL_ERROR "No ARM C library at ${root}: run "
            "scripts/setup-arm-sysroot, or name another in HELLOVELMORANE_TEST_RUNTIMES")
    endif()
    # Where the root lacks a file, the emulator opens the host's, and
    # the loader would read the host's cache of libraries.
    if(NOT EXISTS ${root}/etc/ld.so.cache)
        message(FATAL_ERROR "${root} has no etc/ld.so.cache of its own: "
            "run scripts/setup-arm-sysroot, or give the root one")
    endif()
    # The emulated CPU is the target's: ARMv7-A with VFPv3 and NEON.
    set(emulator ${QEMU_ARM} -cpu ${HELLOVELMORANE_EMULATED_CPU} -L ${root})
    # Check that the program maps the root's library, of that version.
    if(name MATCHES "^glibc-(.+)$")
        add_test(NAME armv7a.${name}.c-library
            COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/emulated-c-library
                ${CMAKE_MATCH_1} ${root} ${emulator} $<TARGET_FILE:HelloVelmorane>)
        # The shipped binary on a booted ARM kernel with that C library,
        # running the on-target test, also while the clock steps and
        # past 2038.
        add_test(NAME armv7a.${name}.boot
            COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/boot-arm
                --clock-cases $<TARGET_FILE:set-clock>
                    $<TARGET_FILE_DIR:misbehaving-short-wait>
                ${PROJECT_BINARY_DIR} ${root} ${CMAKE_MATCH_1})
        set_tests_properties(armv7a.${name}.boot PROPERTIES TIMEOUT 420
            LABELS "fetched:kernel;fetched:busybox")
    endif()
    gtest_discover_tests(behaviour_test
        EXTRA_ARGS ${emulator} $<TARGET_FILE:HelloVelmorane>
        TEST_PREFIX "armv7a.${name}."
        DISCOVERY_MODE PRE_TEST
        NO_PRETTY_VALUES
        PROPERTIES ${case_properties})
endforeach()

# With the project's toolchain file, the C++ library's headers build
# against the sysroot (it fails the build, not a test, if they do not);
# an SDK's compiler brings headers and a C library of its own.
if(HELLOVELMORANE_SYSROOT_HEADERS)
    add_library(cxx-headers OBJECT cxx-headers.cpp)
    set_target_properties(cxx-headers PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS OFF)
    hellovelmorane_warnings(cxx-headers)
endif()

add_test(NAME armv7a.elf-contract
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/elf-contract $<TARGET_FILE:HelloVelmorane>)
add_broken_inputs(elf-contract $<TARGET_FILE:HelloVelmorane>)
add_broken_inputs(release-archive)
add_test(NAME armv7a.reproducible-build
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/reproducible-build
        ${PROJECT_SOURCE_DIR} ${HELLOVELMORANE_ARM_SYSROOT})
add_test(NAME armv7a.packager-install
    COMMAND ${packager_install}
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/armv7a-linux-gnueabi.cmake
        -DHELLOVELMORANE_ARM_SYSROOT=${HELLOVELMORANE_ARM_SYSROOT})
add_test(NAME armv7a.arm-sysroot
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/arm-sysroot ${PROJECT_SOURCE_DIR})
add_test(NAME armv7a.release-archive
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/release-archive ${PROJECT_SOURCE_DIR})
add_test(NAME armv7a.sdk-environment
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/sdk-environment ${PROJECT_SOURCE_DIR}
        ${HELLOVELMORANE_ARM_SYSROOT} "${HELLOVELMORANE_TEST_RUNTIMES}")
# Every block that the documents give to paste is run, here or by a
# check that the test names; some read both presets' builds.
add_test(NAME armv7a.doc-blocks
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/doc-blocks ${PROJECT_SOURCE_DIR})
set_tests_properties(armv7a.doc-blocks PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
set_tests_properties(armv7a.reproducible-build armv7a.packager-install
    armv7a.release-archive armv7a.sdk-environment PROPERTIES TIMEOUT 300)
