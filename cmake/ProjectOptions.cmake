# Warnings, Debian's hardening and the sanitizers, for the project's own targets only:
# every target links vantrel_options.
add_library(vantrel_options INTERFACE)

target_compile_options(vantrel_options INTERFACE
    -Wall -Wextra -Wformat -Werror=format-security -fstack-protector-strong)
target_link_options(vantrel_options INTERFACE -Wl,-z,relro -Wl,-z,now)

if(VANTREL_SANITIZE)
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(vantrel_options INTERFACE ${sanitizers})
    target_link_options(vantrel_options INTERFACE ${sanitizers})
else()
    # Fortification needs optimisation and gets in the sanitizers' way.
    target_compile_definitions(vantrel_options INTERFACE
        $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
