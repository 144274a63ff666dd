# Include roots that keep the layers apart.
#
# Every source includes a header by its path below src/ ("text/utf8.hpp",
# "shell/app.hpp"), so putting src/ itself on the include path would let any
# file reach any other. Instead each library gets a root of its own in the
# build tree holding a link to its folder only, and sees the folders of the
# libraries it links, nothing else: a lower layer including a higher one fails
# to compile. tests/layers/ checks the same rule over the sources without a
# build.

set(VEMLO_INCLUDE_ROOTS "${PROJECT_BINARY_DIR}/include")

# vemlo_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <folder below src/>)
function(vemlo_include_root target scope folder)
  string(REPLACE "/" "_" root_name "${folder}")
  set(root "${VEMLO_INCLUDE_ROOTS}/${root_name}")
  get_filename_component(link "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${link}")
  if(NOT IS_SYMLINK "${root}/${folder}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# vemlo_public_headers(<target> <PUBLIC|INTERFACE> <folder below src/>)
# Only the headers at the folder's root: its subfolders stay private.
function(vemlo_public_headers target scope folder)
  set(root "${VEMLO_INCLUDE_ROOTS}/${folder}-public")
  file(MAKE_DIRECTORY "${root}/${folder}")
  file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${folder}/*.hpp")
  # Links of headers that have gone away would otherwise still be found.
  file(GLOB stale LIST_DIRECTORIES false "${root}/${folder}/*.hpp")
  foreach(link ${stale})
    get_filename_component(name "${link}" NAME)
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/src/${folder}/${name}")
      file(REMOVE "${link}")
    endif()
  endforeach()
  foreach(header ${headers})
    get_filename_component(name "${header}" NAME)
    if(NOT IS_SYMLINK "${root}/${folder}/${name}")
      file(CREATE_LINK "${header}" "${root}/${folder}/${name}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "${root}")
endfunction()
