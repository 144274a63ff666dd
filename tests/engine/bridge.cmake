# The command bridge from real pages: round trips, argument failures, bytes,
# ordering and volume, events, the global object, access by address, window
# and frame. The speech client is a stub that only records its arguments.
set(quiet STUB_DIR stubs/quiet-speech)

vemlo_engine_test(NAME bridge.invoke PAGE bridge/invoke.html ${quiet})
vemlo_engine_test(NAME bridge.order PAGE bridge/order.html ${quiet} TIMEOUT 60)
vemlo_engine_test(NAME bridge.inflight-reload PAGE bridge/inflight.html ${quiet})
vemlo_engine_test(NAME bridge.events PAGE bridge/events.html ${quiet})
vemlo_engine_test(NAME bridge.events-frames PAGE bridge/events-frames.html ${quiet})
vemlo_engine_test(NAME bridge.global PAGE bridge/global.html ${quiet})
vemlo_engine_test(NAME bridge.frames PAGE bridge/frames.html ${quiet})
vemlo_engine_test(NAME bridge.placeholder PLACEHOLDER EVAL probes/placeholder.js ${quiet})

# Which addresses and windows may call: host, scheme, port, label.
foreach(case
    "admitted-panel-host|app.vemlo.ir||https|bridge/access.html?expect=admitted&q=https://evil.test/#frag"
    "admitted-default-port|app.vemlo.ir|443|https|bridge/access.html?expect=admitted"
    "admitted-subdomain|x.vemlo.ir||https|bridge/access.html?expect=admitted"
    "admitted-deeper-subdomain|a.b.vemlo.ir||https|bridge/access.html?expect=admitted"
    "refused-product-domain|vemlo.ir||https|bridge/access.html?expect=refused"
    "refused-other-port|app.vemlo.ir|8443|https|bridge/access.html?expect=refused"
    "refused-plain-http|app.vemlo.ir||http|bridge/access.html?expect=refused"
    "refused-other-site|evil.test||https|bridge/access.html?expect=refused"
    "refused-suffix-trick|app.vemlo.ir.evil.test||https|bridge/access.html?expect=refused"
    "refused-localhost|localhost|SERVER|https|bridge/access.html?expect=refused"
    "refused-loopback|127.0.0.1|SERVER|https|bridge/access.html?expect=refused")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 host)
  list(GET fields 2 port)
  list(GET fields 3 scheme)
  list(GET fields 4 page)
  set(port_args)
  if(port)
    set(port_args URL_PORT ${port})
  endif()
  vemlo_engine_test(NAME bridge.access.${name} PAGE "${page}" URL_HOST ${host} URL_SCHEME ${scheme} ${port_args} ${quiet})
endforeach()
vemlo_engine_test(NAME bridge.access.refused-other-window PAGE "bridge/access.html?expect=refused" LABEL panel ${quiet})

# Trust boundaries: frames with opaque origins, the panel under a foreign
# page, the local page from remote documents, forged answers.
vemlo_engine_test(NAME bridge.sandboxed-frames PAGE bridge/sandboxed.html ${quiet})
vemlo_engine_test(NAME bridge.foreign-top PAGE bridge/foreign-top.html URL_HOST evil.test ${quiet})
foreach(via none location link form frame-top)
  vemlo_engine_test(NAME bridge.local-page.${via} PAGE "bridge/local-page.html?via=${via}" ${quiet})
endforeach()
vemlo_engine_test(NAME bridge.forged-replies PAGE bridge/forged.html ${quiet})
vemlo_engine_test(NAME bridge.relaunch PAGE bridge/relaunch.html CHECK checks/relaunch.mjs ${quiet})
vemlo_engine_test(NAME bridge.no-extension PAGE bridge/access.html CHECK checks/no-extension.mjs EXPECT_EXIT SIGABRT NO_REPORT ${quiet})

# Long strings and bytes payloads, across the line where they leave the message.
vemlo_engine_test(NAME bridge.long-parts PAGE bridge/long-parts.html CHECK checks/echo.mjs ${quiet} TIMEOUT 60)
