# Website data that must not be lost: two instances on one data directory,
# damaged or unwritable cookie files, a data directory the program can't write,
# what a page stores just before the end.
# vemlo_scenario_test(<name> <script> [<timeout seconds>, default 180])
function(vemlo_scenario_test name script)
  set(timeout 180)
  if(ARGC GREATER 2)
    set(timeout ${ARGV2})
  endif()
  add_test(NAME "engine.data.${name}"
    COMMAND sh "${VEMLO_NODE}" "${VEMLO_ENGINE_TEST_DIR}/scenarios/${script}"
            --harness $<TARGET_FILE:vemlo-test-shell> --pages "${VEMLO_ENGINE_TEST_DIR}/pages" --name "data.${name}")
  set_tests_properties("engine.data.${name}" PROPERTIES LABELS display TIMEOUT ${timeout} SKIP_RETURN_CODE 77)
endfunction()

vemlo_scenario_test(two-instances two-instances.mjs)
vemlo_scenario_test(cookie-repair cookie-repair.mjs)
vemlo_scenario_test(unwritable-data-dir unwritable-data-dir.mjs)
vemlo_scenario_test(unwritable-cookie-file unwritable-cookie-file.mjs)
vemlo_scenario_test(event-leaks event-leaks.mjs)
vemlo_scenario_test(last-writes last-writes.mjs 300)
vemlo_scenario_test(full-disk full-disk.mjs)
