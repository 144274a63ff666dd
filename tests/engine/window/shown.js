// Run by the test shell in the page's world after each load, the engine's
// error page included: which address the window now shows.
return { kind: "shown", href: location.href };
