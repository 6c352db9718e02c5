# The program's fixed paths and names. There is no configuration file: these are compiled in.
set(VANTREL_TABLE_DIR "/var/spool/postfix/tarvo")
configure_file(${PROJECT_SOURCE_DIR}/src/Configuration.h.in
               ${PROJECT_BINARY_DIR}/generated/Configuration.h @ONLY)

add_library(vantrel_configuration INTERFACE)
target_include_directories(vantrel_configuration INTERFACE ${PROJECT_BINARY_DIR}/generated)
