# The warnings that the developers' presets hold every target the project
# compiles itself to; with CMAKE_COMPILE_WARNING_AS_ERROR they fail the build.
function(hellovelmorane_warnings target)
    if(HELLOVELMORANE_DEVELOPER_MODE)
        target_compile_options(${target} PRIVATE
            -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
            -Wformat=2 -Wcast-qual $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
    endif()
endfunction()
