# Self-update from real pages: streaming with progress events, and the three
# installer kinds, each started for real (a stub xdg-open records its arguments).
vemlo_engine_test(NAME update.appimage PAGE update-appimage.html EXPECT_EXIT 0 CHECK update-checks/installed.mjs)
vemlo_engine_test(NAME update.exe-not-executable PAGE update-exe.html)
vemlo_engine_test(NAME update.deb PAGE update-deb.html STUB_DIR update-stubs EXPECT_EXIT 0
  CHECK update-checks/installed.mjs)
# With an update key (the test shell's option; the program takes the build's).
vemlo_engine_test(NAME update.signed-appimage PAGE update-signed.html?kind=appimage EXPECT_EXIT 0
  CHECK update-checks/signed.mjs)
vemlo_engine_test(NAME update.signed-deb PAGE update-signed.html?kind=deb STUB_DIR update-stubs EXPECT_EXIT 0
  CHECK update-checks/signed.mjs)
# A "vemlo-update" (and "vemlo-update-UID") that another local user made first
# blocks nothing.
foreach(foreign owner symlink group both)
  vemlo_engine_test(NAME update.foreign-dir-${foreign} PAGE update-deb.html?foreign=${foreign} STUB_DIR update-stubs
    EXPECT_EXIT 0 CHECK update-checks/foreign-dir.mjs)
endforeach()
# A real signal during a download ends the program as closing the window does.
foreach(sig TERM=143 INT=130 HUP=129)
  string(REPLACE "=" ";" pair "${sig}")
  list(GET pair 0 name)
  list(GET pair 1 status)
  vemlo_engine_test(NAME update.signal-${name} PAGE update-signal.html?sig=SIG${name} EXPECT_EXIT ${status}
    CHECK update-checks/signal.mjs)
endforeach()
# No space left in TMPDIR (a real 1 MiB tmpfs).
vemlo_engine_test(NAME update.full-disk PAGE update-full-disk.html STUB_DIR update-stubs EXPECT_EXIT 0
  CHECK update-checks/full-disk.mjs)
# Start-up clears temporary downloads of runs that have ended.
vemlo_engine_test(NAME update.stale-files PAGE update-stale.html CHECK update-checks/stale.mjs)
