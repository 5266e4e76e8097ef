# The one version of the project, from project(VERSION), as a header any target can include.
configure_file(${CMAKE_CURRENT_LIST_DIR}/zentap_version.h.in
               ${PROJECT_BINARY_DIR}/generated/zentap_version.h @ONLY)
add_library(zentap_version INTERFACE)
target_include_directories(zentap_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
