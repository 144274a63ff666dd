# Access rules: the shell's matcher, and the program's tables resolved from
# permissions/ by a host tool when the program is built.
target_sources(vemlo_shell_core PRIVATE
  "${CMAKE_CURRENT_SOURCE_DIR}/shell/acl.cpp")

add_executable(vemlo-acl-gen "${PROJECT_SOURCE_DIR}/tools/acl-gen.cpp")
target_link_libraries(vemlo-acl-gen PRIVATE nlohmann_json::nlohmann_json)

file(GLOB_RECURSE vemlo_permission_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/permissions/*.json")
set(vemlo_access_rules_cpp "${gen}/acl/access_rules.cpp")
add_custom_command(OUTPUT "${vemlo_access_rules_cpp}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${gen}/acl"
  COMMAND vemlo-acl-gen "${vemlo_access_rules_cpp}" "${PROJECT_SOURCE_DIR}/permissions"
          --set "panel_host=${VEMLO_PANEL_HOST}" --set "product_domain=${VEMLO_PRODUCT_DOMAIN}"
  DEPENDS vemlo-acl-gen ${vemlo_permission_files}
  COMMENT "Resolving the access rules"
  VERBATIM)
target_sources(vemlo_program_core PRIVATE "${vemlo_access_rules_cpp}")
