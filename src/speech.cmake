# Speech: child processes and the speech commands (pure + process code, no GTK),
# and the page speech bridge with the product domain filled in.
target_sources(vemlo_program_core PRIVATE
  "${CMAKE_CURRENT_SOURCE_DIR}/process.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/speech.cpp")
find_package(Threads REQUIRED)
target_link_libraries(vemlo_program_core PUBLIC Threads::Threads)

# VEMLO_PRODUCT_DOMAIN is a checked lower-case host name, safe inside the
# script's string literal.
set(speech_gen "${gen}/speech")
configure_file("${PROJECT_SOURCE_DIR}/assets/desktop-bridge.js" "${speech_gen}/desktop-bridge.js" @ONLY)
vemlo_embed("${speech_gen}/desktop_bridge_js.cpp" desktop_bridge_js "${speech_gen}/desktop-bridge.js")
target_sources(vemlo_program PRIVATE "${speech_gen}/desktop_bridge_js.cpp")
