// Benchmark of the attachments and voice notes: re-encoding a 12-megapixel JPEG and a
// 12-megapixel transparent PNG in Chromium (median of 7, beside decoding the same image
// alone), and building the WAV of a 20-minute voice note (time, peak memory).
// node --expose-gc bench/adjuntos.mjs
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { fileURLToPath } from 'node:url';
import { abrirNavegador } from '../e2e/entorno.mjs';
import { GrabacionVoz } from '../src/voz/grabacion.js';

const VUELTAS = 7;
const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (b) => (b / 1048576).toFixed(1) + ' MB';
const modulo = fileURLToPath(new URL('../src/adjuntos/image_compress.js', import.meta.url));

const PAGINA = `<!doctype html><meta charset="utf-8"><script type="module">
import { compressImageForUpload } from '/image_compress.js';
// A photo-like 4,000 × 3,000 picture (gradients and noise, so the JPEG weighs like a photo);
// the PNG variant has a transparent band.
async function imagen(tipo) {
  const c = document.createElement('canvas');
  c.width = 4000; c.height = 3000;
  const x = c.getContext('2d');
  const g = x.createLinearGradient(0, 0, 4000, 3000);
  g.addColorStop(0, '#7aa7d8'); g.addColorStop(0.5, '#c49a5a'); g.addColorStop(1, '#5b6b45');
  x.fillStyle = g; x.fillRect(0, 0, 4000, 3000);
  const d = x.getImageData(0, 0, 4000, 3000);
  let s = 7;
  for (let i = 0; i < d.data.length; i += 4) {
    s = (s * 1103515245 + 12345) & 0x7fffffff;
    const r = (s >> 16) % 40 - 20;
    d.data[i] += r; d.data[i + 1] += r; d.data[i + 2] += r;
    if (tipo === 'image/png' && (i / 4) % 4000 < 600) d.data[i + 3] = 0;
  }
  x.putImageData(d, 0, 0);
  const b = await new Promise((f) => c.toBlob(f, tipo, 0.92));
  return new File([b], tipo === 'image/png' ? 'plano.png' : 'foto.jpg', { type: tipo });
}
function decodificar(f) {
  const u = URL.createObjectURL(f);
  return new Promise((listo, fallo) => {
    const i = new Image();
    i.onload = () => { URL.revokeObjectURL(u); listo(i.naturalWidth); };
    i.onerror = fallo;
    i.src = u;
  });
}
window.medir = async (tipo, vueltas) => {
  const f = await imagen(tipo);
  const r = { entrada: f.size, comprimir: [], decodificar: [] };
  for (let k = 0; k < vueltas; k++) {
    let t = performance.now();
    await decodificar(f);
    r.decodificar.push(performance.now() - t);
    t = performance.now();
    const x = await compressImageForUpload(f);
    r.comprimir.push(performance.now() - t);
    r.salida = { tipo: x.file.type, tam: x.file.size, w: x.width, h: x.height };
  }
  return r;
};
window.listo = true;
</script>`;

const servidor = createServer(async (req, res) => {
  if (req.url === '/image_compress.js') {
    res.writeHead(200, { 'content-type': 'text/javascript' });
    res.end(await readFile(modulo));
  } else {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(PAGINA);
  }
});
await new Promise((f) => servidor.listen(0, '127.0.0.1', f));
const navegador = await abrirNavegador();
try {
  const p = await navegador.newPage();
  await p.goto(`http://127.0.0.1:${servidor.address().port}/`);
  await p.waitForFunction(() => window.listo === true);
  for (const [nombre, tipo] of [
    ['JPEG 12 MP', 'image/jpeg'],
    ['PNG 12 MP con transparencia', 'image/png'],
  ]) {
    const r = await p.evaluate(([t, v]) => window.medir(t, v), [tipo, VUELTAS]);
    const c = mediana(r.comprimir);
    const d = mediana(r.decodificar);
    console.log(
      `${nombre} (${mb(r.entrada)}): compressImageForUpload ${c.toFixed(0)} ms, solo decodificar ${d.toFixed(0)} ms, ` +
        `razón ${(c / d).toFixed(1)}×; sale ${r.salida.tipo} ${r.salida.w}×${r.salida.h}, ${mb(r.salida.tam)} (mediana de ${VUELTAS})`,
    );
  }
} finally {
  await navegador.close();
  servidor.close();
}

// A 20-minute note at 48 kHz, in the microphone's 4,096-sample blocks, then its WAV.
global.gc?.();
const base = process.memoryUsage();
let pico = 0;
const medirMemoria = () => {
  const m = process.memoryUsage();
  pico = Math.max(pico, m.heapUsed + m.arrayBuffers - base.heapUsed - base.arrayBuffers);
};
const bloque = Float32Array.from({ length: 4096 }, (_, i) => Math.sin(i / 20) * 0.5);
const tiempos = [];
for (let v = 0; v < 3; v++) {
  global.gc?.();
  const g = new GrabacionVoz(48_000);
  let t = performance.now();
  for (let k = 0; !g.llena; k++) {
    g.agregar(bloque);
    if (k % 2000 === 0) medirMemoria();
  }
  const captura = performance.now() - t;
  t = performance.now();
  const f = g.archivo();
  medirMemoria();
  tiempos.push([captura, performance.now() - t, f.size]);
}
const [captura, archivo, tam] = tiempos.sort((a, b) => a[1] - b[1])[1];
console.log(
  `Nota de 20 min (48 kHz → 16 kHz): remuestreo ${captura.toFixed(0)} ms en total, WAV ${archivo.toFixed(0)} ms, ${mb(tam)}; ` +
    `memoria máxima sobre la base ${mb(pico)} (mediana de 3)`,
);
