# Self-update: the download slot and the three update commands (files and
# processes, no GTK). Starting installers goes through process.cpp.
target_sources(vemlo_program_core PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/update.cpp")
find_package(Threads REQUIRED)
target_link_libraries(vemlo_program_core PUBLIC Threads::Threads)
