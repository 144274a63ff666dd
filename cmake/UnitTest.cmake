# vemlo_unit_test(<target> GROUP <group> [LABEL <label>] [TIMEOUT <seconds>]
#                 [PROPERTIES <name> <value>...])
#
# Registers each GoogleTest case of <target> as a CTest test named
# <group>.<Suite>.<Case>, so `ctest -R '^<group>\.'` selects a whole group.
# LABEL is "unit" (pure, also run under ASan+UBSan; the default) or "display".
# Test names are derived from the binary at build time; a generous listing
# timeout keeps that step from failing on a loaded machine.
function(vemlo_unit_test target)
  cmake_parse_arguments(ARG "" "GROUP;LABEL;TIMEOUT" "PROPERTIES" ${ARGN})
  if(NOT ARG_GROUP)
    message(FATAL_ERROR "vemlo_unit_test(${target}): GROUP is required")
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${ARG_GROUP}."
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
endfunction()
