# Speech: the page speech bridge in the real engine, answering real panel pages.
# The recording spd-say (tests/unit/program/speech/stub_spd_say.c) logs each run to
# $VEMLO_TEST_DIR/spd-say.log, which pages read through speech-check.mjs.
set(speech_stub_dir "${CMAKE_CURRENT_BINARY_DIR}/speech-stub")
add_executable(vemlo_engine_stub_spd_say "${PROJECT_SOURCE_DIR}/tests/unit/program/speech/stub_spd_say.c")
set_target_properties(vemlo_engine_stub_spd_say PROPERTIES
  OUTPUT_NAME spd-say
  RUNTIME_OUTPUT_DIRECTORY "${speech_stub_dir}")
add_dependencies(vemlo-test-shell vemlo_engine_stub_spd_say)

# A search path with `which` and no speech client at all.
find_program(VEMLO_WHICH which REQUIRED)
set(speech_no_client_dir "${CMAKE_CURRENT_BINARY_DIR}/speech-no-client")
file(MAKE_DIRECTORY "${speech_no_client_dir}")
file(CREATE_LINK "${VEMLO_WHICH}" "${speech_no_client_dir}/which" SYMBOLIC)

set(speech_bridge_script "${PROJECT_BINARY_DIR}/generated/speech/desktop-bridge.js")

vemlo_engine_test(NAME speech.bridge PAGE speech-bridge.html
  STUB_DIR "${speech_stub_dir}" CHECK speech-check.mjs TIMEOUT 60)
vemlo_engine_test(NAME speech.origins PAGE speech-origins.html
  STUB_DIR "${speech_stub_dir}" CHECK speech-check.mjs TIMEOUT 60)
vemlo_engine_test(NAME speech.opaque-origin PAGE "speech-opaque.html?csp-sandbox=1"
  STUB_DIR "${speech_stub_dir}" CHECK speech-check.mjs)
# Frames don't share the top document's opaque-origin case.
vemlo_engine_test(NAME speech.opaque-frame PAGE speech-opaque-frame.html
  STUB_DIR "${speech_stub_dir}" CHECK speech-check.mjs)
vemlo_engine_test(NAME speech.no-client PAGE speech-silent.html
  CHECK speech-check.mjs ENV "PATH=${speech_no_client_dir}")
# Trusted by the bridge, refused by the shell's access rules.
vemlo_engine_test(NAME speech.refused-page PAGE speech-silent.html URL_HOST localhost URL_PORT SERVER
  STUB_DIR "${speech_stub_dir}" CHECK speech-check.mjs)
set_tests_properties(engine.speech.bridge PROPERTIES ENVIRONMENT "VEMLO_BRIDGE_SCRIPT=${speech_bridge_script}")
