# The command machinery (pure) and the program's table of six commands, which
# reaches the shell's application handle and so sits with the platform part.
target_sources(vemlo_shell_core PRIVATE
  "${CMAKE_CURRENT_SOURCE_DIR}/shell/args.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/shell/command.cpp")
target_sources(vemlo_program PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/commands.cpp")
