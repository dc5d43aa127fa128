// Stand-in page while no front-end has been built: shows the program version through the page bridge.
const rt = window.__kestrova;
if (rt) {
  rt.invocar("plugin:app|version", {}).then(
    (v) => (document.getElementById("version").textContent = v),
    () => {},
  );
}
