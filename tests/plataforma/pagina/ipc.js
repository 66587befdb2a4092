// IPC benchmark: sequential round trips through the whole transport (request checks,
// routing, allow-list, handler, reply): a small plug-in command, an unknown command, a
// 1 MiB raw body. The page's clock is coarse (1 ms), so calls are timed in batches; prints
// "IPC <name> <median µs per call> <p90 µs per call>" lines, then "IPC fin".
const invocar = window.puenteTolvek.invocar;
const medir = async (nombre, lotes, porLote, llamar) => {
  for (let i = 0; i < porLote; i++) await llamar();  // warm-up
  const t = [];
  for (let l = 0; l < lotes; l++) {
    const t0 = performance.now();
    for (let i = 0; i < porLote; i++) await llamar();
    t.push(((performance.now() - t0) * 1000) / porLote);
  }
  t.sort((a, b) => a - b);
  console.log(`IPC ${nombre} ${t[Math.floor(t.length / 2)].toFixed(0)} ${t[Math.floor(t.length * 0.9)].toFixed(0)}`);
};
await medir("pequeno", 41, 100, () => invocar("plugin:event|unlisten", { event: "tolvek_bench", eventId: 1 }));
await medir("desconocido", 21, 100, () => invocar("tolvek_no_existe", {}).catch(() => null));
const mib = new Uint8Array(1 << 20);
await medir("cuerpo_1mib", 21, 5, () => invocar("tolvek_transcribir", mib).catch(() => null));
console.log("IPC fin");
