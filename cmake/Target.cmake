# Reads cmake/target.env, the one home of the ARM target's facts, into
# variables named HELLOVELMORANE_ and the name there.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/target.env" _hello_facts
    REGEX "^[A-Z_]+=\"[^\"]*\"$")
foreach(_hello_fact IN LISTS _hello_facts)
    string(REGEX MATCH "^([A-Z_]+)=\"([^\"]*)\"$" _hello_fact "${_hello_fact}")
    set(HELLOVELMORANE_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(NOT HELLOVELMORANE_TARGET_FLAGS OR NOT HELLOVELMORANE_LINK_SYSROOT)
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_DIR}/target.env names no target")
endif()

# hellovelmorane_glibc_version(ROOT RESULT): the version of the glibc in an
# emulator root, as its libc.so.6 states it; empty if it has none.
function(hellovelmorane_glibc_version root result)
    set(version "")
    if(EXISTS "${root}/lib/libc.so.6")
        file(STRINGS "${root}/lib/libc.so.6" banner LIMIT_COUNT 1
            REGEX "release version [0-9]+\\.[0-9]+")
        if(banner MATCHES "release version ([0-9]+\\.[0-9]+)")
            set(version ${CMAKE_MATCH_1})
        endif()
    endif()
    set(${result} "${version}" PARENT_SCOPE)
endfunction()
