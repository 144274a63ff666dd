# Desktop behaviour of the window: real key and pointer events on a private X
# display with a window manager, real downloads, a real web-process crash.
# vemlo_window_test(NAME <name> SCENARIO <file under window/> [TIMEOUT <s>])

# A window to drag a file from, for the drop scenario.
add_executable(vemlo-drag-source window/drag_source.c)
target_link_libraries(vemlo-drag-source PRIVATE PkgConfig::GTK)
set_target_properties(vemlo-drag-source PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/window")
function(vemlo_window_test)
  cmake_parse_arguments(PARSE_ARGV 0 T "" "NAME;SCENARIO;TIMEOUT" "")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 90)
  endif()
  set(dir "${VEMLO_ENGINE_TEST_DIR}")
  add_test(NAME "engine.window.${T_NAME}"
    COMMAND bash "${VEMLO_WITH_XVFB}" --wm --session sh "${VEMLO_NODE}" "${dir}/window/run.mjs" --harness $<TARGET_FILE:vemlo-test-shell> --pages "${dir}/pages"
            --scenario "${dir}/window/${T_SCENARIO}" --timeout "${T_TIMEOUT}")
  math(EXPR ctest_timeout "${T_TIMEOUT} + 30")
  set_tests_properties("engine.window.${T_NAME}" PROPERTIES LABELS display TIMEOUT ${ctest_timeout}
    SKIP_RETURN_CODE 77)
endfunction()

vemlo_window_test(NAME downloads SCENARIO downloads.mjs)
vemlo_window_test(NAME navigation SCENARIO navigation.mjs)
vemlo_window_test(NAME recovery SCENARIO recovery.mjs)
vemlo_window_test(NAME keys SCENARIO keys.mjs TIMEOUT 120)
vemlo_window_test(NAME context-menu SCENARIO context-menu.mjs)
vemlo_window_test(NAME drop SCENARIO drop.mjs)
vemlo_window_test(NAME download-notice SCENARIO download-notice.mjs)
vemlo_window_test(NAME download-asks SCENARIO download-asks.mjs)
vemlo_window_test(NAME dialogs SCENARIO dialogs.mjs)
vemlo_window_test(NAME where SCENARIO where.mjs)
vemlo_window_test(NAME download-leftovers SCENARIO download-leftovers.mjs)
vemlo_window_test(NAME spelling SCENARIO spelling.mjs)
vemlo_window_test(NAME error-page SCENARIO error-page.mjs)
vemlo_window_test(NAME layout-keys SCENARIO layout-keys.mjs TIMEOUT 120)
vemlo_window_test(NAME read-aloud SCENARIO read-aloud.mjs TIMEOUT 120)
