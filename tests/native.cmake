# The tests of the build for this machine: the behaviour suite, the on-target
# test run here, the installing scripts and the checks that read only the source.

add_test(NAME native.packager-install COMMAND ${packager_install})
add_broken_inputs(packager-install)
add_test(NAME native.readme-commands
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/readme-commands ${PROJECT_SOURCE_DIR})
set_tests_properties(native.readme-commands PROPERTIES TIMEOUT 240)
# Installing says in a sentence of its own what went wrong.
add_test(NAME native.apt-failures
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/apt-failures ${PROJECT_SOURCE_DIR})
# The tests' copies of the project hold what git tracks, and nothing else
# that lies in the checkout.
add_test(NAME native.source-copy
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/source-copy ${PROJECT_SOURCE_DIR})
# Once scripts/test has run, its set-up needs no network.
add_test(NAME native.offline-set-up
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/offline-set-up ${PROJECT_SOURCE_DIR})
set_tests_properties(native.offline-set-up PROPERTIES TIMEOUT 120
    SKIP_RETURN_CODE 77 LABELS "fetched:sysroot;fetched:kernel;fetched:busybox")

# The on-target test passes the program and fails builds that break a
# promise, each on a check of its own.
add_subdirectory(misbehaving)
set(on_target ${CMAKE_CURRENT_SOURCE_DIR}/on-target)
add_test(NAME native.on-target
    COMMAND ${on_target} $<TARGET_FILE_DIR:HelloVelmorane>)
set_tests_properties(native.on-target PROPERTIES TIMEOUT 60 LABELS fetched:busybox)
# Where it cannot set up, it still reports each check that it passes
# the program on, as a failure, so that resulttool finds them all.
add_test(NAME native.on-target.set-up-fails
    COMMAND ${on_target} --set-up-fails $<TARGET_FILE_DIR:HelloVelmorane>)
set_tests_properties(native.on-target.set-up-fails PROPERTIES
    TIMEOUT 60 LABELS fetched:busybox)
# A signal ends two of them, run-ptest's SIGKILL or the build's own
# alarm; each shell reports such a job in its own way, so these also run
# under dash and bash, which an image may have as /bin/sh, and none may
# add a message to the log.
set(ended_by_a_signal ignores-sigterm dies-by-alarm)
foreach(case IN ITEMS
        ignores-sigterm=sigterm-ends-it
        late-start=file.first-line-at-once
        buffered=pipe.first-line-at-once
        short-wait=file.next-line-five-seconds-later
        writes-to-standard-error=nothing-on-standard-error
        dies-by-alarm=file.next-line-five-seconds-later)
    string(REPLACE "=" ";" case ${case})
    list(GET case 0 fault)
    list(GET case 1 check)
    set(shells sh)
    if(fault IN_LIST ended_by_a_signal)
        list(APPEND shells dash bash)
    endif()
    foreach(shell IN LISTS shells)
        # BusyBox's sh is the default, and its tests bear no shell's name.
        if(shell STREQUAL sh)
            set(name native.on-target.${fault})
            set(shell_option "")
        else()
            set(name native.on-target.${fault}.${shell})
            set(shell_option --shell ${shell})
        endif()
        add_test(NAME ${name}
            COMMAND ${on_target} ${shell_option} --expect-fail ${check}
                $<TARGET_FILE_DIR:misbehaving-${fault}>)
        set_tests_properties(${name} PROPERTIES TIMEOUT 60 LABELS fetched:busybox)
    endforeach()
endforeach()
# On a board too busy to look often, it says that it cannot measure the
# time between lines, on the program and on a build that it must not pass.
foreach(case IN ITEMS
        slow-looks=HelloVelmorane
        slow-looks.short-wait=misbehaving-short-wait)
    string(REPLACE "=" ";" case ${case})
    list(GET case 0 name)
    list(GET case 1 target)
    add_test(NAME native.on-target.${name}
        COMMAND ${on_target} --look-every 6
            --expect-fail "file.next-line-five-seconds-later (cannot measure"
            $<TARGET_FILE_DIR:${target}>)
    set_tests_properties(native.on-target.${name} PROPERTIES
        TIMEOUT 60 LABELS fetched:busybox)
endforeach()
add_subdirectory(behaviour)
gtest_discover_tests(behaviour_test
    EXTRA_ARGS $<TARGET_FILE:HelloVelmorane>
    TEST_PREFIX "native."
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ${case_properties})
# The process helper's own tests: what it reports of programs that do what
# the program under test should not.
add_subdirectory(process-helper)
gtest_discover_tests(process_helper_test
    TEST_PREFIX "native.process-helper."
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 60)
# The benchmark's statistics, alone: the interval that holds a median, and how
# a goal stands against it.
add_subdirectory(bench)
gtest_discover_tests(statistics_test
    TEST_PREFIX "native.bench."
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 60)

# Checks that read only the source run once, with this machine's build.
find_program(MANDOC mandoc REQUIRED)
find_program(GROFF groff REQUIRED)
set(manual ${PROJECT_SOURCE_DIR}/doc/HelloVelmorane.1)
add_test(NAME native.man-page.mandoc COMMAND ${MANDOC} -T lint -W warning ${manual})
add_test(NAME native.man-page.groff COMMAND ${GROFF} -ww -mandoc -Tutf8 -z ${manual})
set_tests_properties(native.man-page.groff PROPERTIES FAIL_REGULAR_EXPRESSION "warning|error")
# The manual names the version that project() sets, which is its one home.
add_test(NAME native.man-page.version
    COMMAND sh -c "grep -qx '.Os HelloVelmorane ${PROJECT_VERSION}' \"$0\" || { echo \"$0 does not say '.Os HelloVelmorane ${PROJECT_VERSION}': give it the version that project() in CMakeLists.txt sets\"; exit 1; }"
        ${manual})

add_test(NAME native.layer-static
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/layer-static ${PROJECT_SOURCE_DIR})
add_broken_inputs(layer-static)
# The CI pipeline, against the pinned trees, the layer's series and README.
# What a CI job sets up is kept where its runner keeps it.
add_test(NAME native.ci-cache
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ci-cache ${PROJECT_SOURCE_DIR})
add_test(NAME native.ci-pipeline
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ci-pipeline ${PROJECT_SOURCE_DIR})
add_broken_inputs(ci-pipeline)
# The maintainers' BitBake check needs trees that CI lacks; here it must at
# least start and state its clauses.
find_package(Python3 3.8 REQUIRED COMPONENTS Interpreter)
add_test(NAME native.check-yocto-layer.help
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/yocto-check/check-yocto-layer --help)
set_tests_properties(native.check-yocto-layer.help PROPERTIES
    PASS_REGULAR_EXPRESSION "bitbake hellovelmorane builds and packages the recipe")
# What it reads and decides, on text that real trees gave.
add_test(NAME native.check-yocto-layer.units
    COMMAND ${Python3_EXECUTABLE} -m unittest discover
        -s ${PROJECT_SOURCE_DIR}/yocto-check/tests)
# It runs as root, so it must refuse, before it changes anything, a work
# directory that another user could have chosen. Not run as root, the test
# cannot plant another user's directory, and says it skipped that.
add_test(NAME native.check-yocto-layer.work-directory
    COMMAND ${PROJECT_SOURCE_DIR}/yocto-check/tests/work-directory ${PROJECT_SOURCE_DIR})
set_tests_properties(native.check-yocto-layer.work-directory PROPERTIES
    SKIP_RETURN_CODE 77)
# What gives the older releases their Pythons takes each from a kept copy,
# pyenv or CPython's source, in that order, refuses a source it cannot
# reach or whose checksum is wrong, and makes again a kept copy that was
# cut; with stand-ins, offline.
add_test(NAME native.setup-interpreters
    COMMAND ${PROJECT_SOURCE_DIR}/yocto-check/tests/setup-interpreters ${PROJECT_SOURCE_DIR})
# What fetches the trees gives each checkout trees of its own from objects
# that all share, takes none as made that is not, bounds a fetch that hangs
# and a wait for another's, and fails a branch it cannot fetch unless asked
# to keep its commit; with local sources and an address that never answers.
add_test(NAME native.fetch-trees
    COMMAND ${PROJECT_SOURCE_DIR}/yocto-check/tests/fetch-trees ${PROJECT_SOURCE_DIR})
set_tests_properties(native.fetch-trees PROPERTIES TIMEOUT 180)
# The commands that need git stop with a sentence where a bare image lacks it.
add_test(NAME native.check-yocto-layer.without-git
    COMMAND ${PROJECT_SOURCE_DIR}/yocto-check/tests/without-git ${PROJECT_SOURCE_DIR})
# A cancel ends what it started, servers and builds, and leaves a report
# that names the step it cut; on a stand-in tree whose BitBake scripts
# start servers and builds as the real ones do. Each row waits 10 s.
add_test(NAME native.check-yocto-layer.cancel
    COMMAND ${PROJECT_SOURCE_DIR}/yocto-check/tests/cancel ${PROJECT_SOURCE_DIR})
set_tests_properties(native.check-yocto-layer.cancel PROPERTIES TIMEOUT 600)

# Every script answers -h, --help and usage errors as the field's tools do.
add_test(NAME native.script-options
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/script-options ${PROJECT_SOURCE_DIR})

if(HELLOVELMORANE_DEVELOPER_MODE)
    find_program(CLANG_FORMAT clang-format REQUIRED)
    file(GLOB_RECURSE formatted CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/*.cpp
        ${PROJECT_SOURCE_DIR}/board/*.c
        ${PROJECT_SOURCE_DIR}/process-helper/*.cpp
        ${PROJECT_SOURCE_DIR}/process-helper/*.hpp
        ${PROJECT_SOURCE_DIR}/tests/*.cpp
        ${PROJECT_SOURCE_DIR}/tests/*.hpp
        ${PROJECT_SOURCE_DIR}/bench/*.cpp
        ${PROJECT_SOURCE_DIR}/bench/*.hpp
        ${PROJECT_SOURCE_DIR}/bench/*.c)
    add_test(NAME native.clang-format
        COMMAND ${CLANG_FORMAT} --dry-run --Werror ${formatted})
    add_test(NAME native.shellcheck
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shellcheck ${PROJECT_SOURCE_DIR})
endif()
