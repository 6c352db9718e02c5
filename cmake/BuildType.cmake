# The build type, chosen before project() so that it can give the compiler flags their
# first value.
#
# Debian's package build configures with the build type None and takes every compiler flag
# from dpkg-buildflags: optimised, with debug information, and with the assertions kept
# (nothing adds -DNDEBUG). A plain build is the same: None, with "-O2 -g" unless CXXFLAGS
# says otherwise. The assertions are the process library's checks of its callers
# (a positive pid, a non-empty program name); they cost nothing next to a fork, and the
# build that is tested should be the build that is shipped.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE None CACHE STRING
        "Build type; None takes the flags from CMAKE_CXX_FLAGS alone and keeps the assertions"
        FORCE)
endif()
if(NOT DEFINED CMAKE_CXX_FLAGS AND NOT DEFINED ENV{CXXFLAGS})
    set(CMAKE_CXX_FLAGS "-O2 -g" CACHE STRING "Flags for the C++ compiler")
endif()
