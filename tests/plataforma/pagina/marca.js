// Start-up benchmark: marks the first script of the page, then the real page's main
// module once it has run (it mounts the application into #root).
console.log("MARCA primer-script");
const html = await (await fetch("/index.html")).text();
const src = /<script type="module" crossorigin src="([^"]+)"/.exec(html)?.[1];
if (src) {
  await import(src);
  console.log("MARCA script-principal");
}
