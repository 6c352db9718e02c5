# Warnings, hardening, the sanitizers and the fuzzing instrumentation, for the project's
# own targets only: every target links vantrel_options.
add_library(vantrel_options INTERFACE)

# AddressSanitizer and UndefinedBehaviorSanitizer, for the sanitizer build and the fuzz
# targets alike. Any report ends the process: a test fails, and libFuzzer keeps the input.
set(vantrel_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer)

target_compile_options(vantrel_options INTERFACE -Wall -Wextra)

# With a compiler cache (CMAKE_CXX_COMPILER_LAUNCHER=ccache, as scripts/test configures, with
# CCACHE_BASEDIR the source tree): paths in the objects relative to the source tree, so that
# nothing in an object names the clone, and the cache serves one clone's objects to another.
if(CMAKE_CXX_COMPILER_LAUNCHER)
    target_compile_options(vantrel_options INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
endif()

# Debian's hardening flags for a plain build. A packager's build brings its own through
# CXXFLAGS and LDFLAGS (dpkg-buildflags), which then replace these rather than stand twice
# on every command line, and which the packager can turn off.
if(DEFINED ENV{CXXFLAGS} OR DEFINED ENV{LDFLAGS})
    set(hardening_default OFF)
else()
    set(hardening_default ON)
endif()
option(VANTREL_HARDENING
       "Add Debian's hardening flags (default: on unless CXXFLAGS or LDFLAGS are set)"
       ${hardening_default})

if(VANTREL_HARDENING)
    target_compile_options(vantrel_options INTERFACE
        -Wformat -Werror=format-security -fstack-protector-strong)
    target_link_options(vantrel_options INTERFACE -Wl,-z,relro -Wl,-z,now)
    if(NOT VANTREL_SANITIZE AND NOT VANTREL_FUZZ)
        # Fortification needs optimisation and gets in the sanitizers' way.
        target_compile_definitions(vantrel_options INTERFACE
            $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
endif()

if(VANTREL_SANITIZE)
    target_compile_options(vantrel_options INTERFACE ${vantrel_sanitizer_flags})
    target_link_options(vantrel_options INTERFACE ${vantrel_sanitizer_flags})
endif()

# A fuzzing build (fuzz/run) instruments the library code for coverage and checks it with
# the sanitizers; the fuzz targets add libFuzzer's main (fuzz/CMakeLists.txt). Fortification,
# which a packager's flags may bring, would bypass AddressSanitizer's checks of the string
# functions.
if(VANTREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR
                "The fuzz targets need clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    target_compile_options(vantrel_options INTERFACE
        -fsanitize=fuzzer-no-link ${vantrel_sanitizer_flags} -U_FORTIFY_SOURCE)
    target_link_options(vantrel_options INTERFACE ${vantrel_sanitizer_flags})
endif()
