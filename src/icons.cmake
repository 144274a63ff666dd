# The default window icon: icons/32x32.png turned into RGBA bytes at build
# time by a small host tool, so the program decodes nothing at start.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

add_executable(vemlo_png2rgba "${PROJECT_SOURCE_DIR}/tools/png2rgba.cpp")
target_link_libraries(vemlo_png2rgba PRIVATE PkgConfig::GDK_PIXBUF)
# A build tool, not part of the product: it runs during the build, where
# sanitizer reports about the image loaders' lifetime would only break it.
foreach(property COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(options vemlo_png2rgba ${property})
  if(options)
    list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize")
    set_property(TARGET vemlo_png2rgba PROPERTY ${property} ${options})
  endif()
endforeach()

set(vemlo_window_icon_png "${PROJECT_SOURCE_DIR}/icons/32x32.png")
set(vemlo_window_icon_cpp "${PROJECT_BINARY_DIR}/generated/window_icon_rgba.cpp")
add_custom_command(OUTPUT "${vemlo_window_icon_cpp}"
  COMMAND vemlo_png2rgba "${vemlo_window_icon_png}" 32 32 "${vemlo_window_icon_cpp}"
  DEPENDS vemlo_png2rgba "${vemlo_window_icon_png}"
  COMMENT "Decoding the window icon"
  VERBATIM)
target_sources(vemlo_program PRIVATE "${vemlo_window_icon_cpp}" window_icon.hpp)
