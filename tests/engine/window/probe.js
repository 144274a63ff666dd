// Run by the test shell in the page's world after each load: what the window shows.
let call;
try {
  call = { resolved: await window.__VEMLO_SHELL__.core.invoke("plugin:app|version") };
} catch (error) {
  call = { rejected: String(error) };
}
const root = document.documentElement;
return {
  kind: "probe",
  href: location.href,
  lang: root.lang,
  dir: root.dir,
  text: document.body ? document.body.innerText : "",
  links: [...document.links].map((a) => a.href),
  scripts: document.scripts.length,
  call,
};
