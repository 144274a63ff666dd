# Self-update: the download slot and the three update commands (files and
# processes, no GTK), the chunk decoder and the installer signature check.
# Starting installers goes through process.cpp.
target_sources(vemlo_program_core PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/update.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/base64.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/minisign.cpp")
find_package(Threads REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(vemlo_program_core PUBLIC Threads::Threads PkgConfig::SODIUM)
