# vemlo_embed(<out.cpp> <symbol> <input> [BROTLI])
#
# Turns a file into a C++ source defining
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
# in namespace vemlo::embedded. With BROTLI the bytes are compressed first
# (the brotli command-line tool, at maximum quality).
find_program(VEMLO_BROTLI_EXECUTABLE brotli)

function(vemlo_embed out symbol input)
  cmake_parse_arguments(ARG "BROTLI" "" "" ${ARGN})
  set(source "${input}")
  set(deps "${input}")
  if(ARG_BROTLI)
    if(NOT VEMLO_BROTLI_EXECUTABLE)
      message(FATAL_ERROR "brotli not found: install the Debian package brotli")
    endif()
    set(source "${out}.br")
    add_custom_command(OUTPUT "${source}"
      COMMAND "${VEMLO_BROTLI_EXECUTABLE}" --best --force --no-copy-stat -o "${source}" "${input}"
      DEPENDS "${input}" VERBATIM)
    set(deps "${source}")
  endif()
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${source} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${deps}" "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake" VERBATIM)
endfunction()
