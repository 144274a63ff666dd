# The program's pages in the engine: website data, cookies, the page bridge
# after a reload, and a start-up failure seen through the test shell.
vemlo_engine_test(NAME app.cookies PAGE app/cookies.html CHECK checks/data-dir.mjs)
vemlo_engine_test(NAME app.cookies-default-data-home PAGE app/cookies.html CHECK checks/data-dir.mjs
  ENV XDG_DATA_HOME=relative/data)
vemlo_engine_test(NAME app.reload PAGE app/reload.html STUB_DIR stubs/quiet-speech)
vemlo_engine_test(NAME app.bad-panel-address URL "http://" NO_REPORT EXPECT_EXIT SIGABRT CHECK checks/bad-url.mjs)
