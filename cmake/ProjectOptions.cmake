# Warnings, hardening and the sanitizers, for the project's own targets only: every target
# links vantrel_options.
add_library(vantrel_options INTERFACE)

target_compile_options(vantrel_options INTERFACE -Wall -Wextra)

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
    if(NOT VANTREL_SANITIZE)
        # Fortification needs optimisation and gets in the sanitizers' way.
        target_compile_definitions(vantrel_options INTERFACE
            $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
endif()

if(VANTREL_SANITIZE)
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(vantrel_options INTERFACE ${sanitizers})
    target_link_options(vantrel_options INTERFACE ${sanitizers})
endif()
