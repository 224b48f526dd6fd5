# The process helper (child.hpp): starts a program, reads and traces it. The
# behaviour suite and the benchmark both link it; whichever comes first
# defines it.
if(NOT TARGET process_helper)
    add_library(process_helper STATIC ${CMAKE_CURRENT_LIST_DIR}/child.cpp)
    target_include_directories(process_helper PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    set_target_properties(process_helper PROPERTIES
        CXX_STANDARD 17
        CXX_STANDARD_REQUIRED ON
        CXX_EXTENSIONS OFF)
    hellovelmorane_warnings(process_helper)
endif()
