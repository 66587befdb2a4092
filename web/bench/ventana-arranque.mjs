// Start-up of the real window as a user meets it, each start a fresh process with its own bus
// and keyring, timed from the moment the program is executed to the first drawn frame of:
//   - a first start (empty data folder): the sign-in form;
//   - a signed-in start (session in the keyring, 500 chats in the offline cache): the list;
//   - the same signed-in start with the backend's tables and RPCs cut (offline): the list;
//   - a bare web view with the program's settings: its trivial page (the floor).
// Interleaved, so all see the same machine load. The signed-in start also prints when each
// bridge command and the list's first backend request were answered.
//   node bench/ventana-arranque.mjs <program> <bare web view>   (CORRIDAS=10)
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { esperarQue } from '../e2e/entorno.mjs';
import { entrarPorVentana, pausa, perfilDeInstancia } from '../e2e/programa.mjs';
import { CHATS_BANCO, sembrarBanco } from './comun.mjs';
import {
  arrancarVentana, carga, cerrarVentana, escribirSonda, mediana, r, resumen,
} from './ventana.mjs';

const [programa, desnuda] = process.argv.slice(2);
const CORRIDAS = Number(process.env.CORRIDAS ?? 10);
const { iniciarInstancia } = await import(fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url)));

const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
const { email, clave } = await sembrarBanco(c);
const carpeta = mkdtempSync(join(tmpdir(), 'bench-arranque-'));
const perfil = perfilDeInstancia(inst, carpeta);
const sonda = escribirSonda(carpeta, {});
const entrado = join(carpeta, 'entrado');
const nuevas = [];
const archivosCache = () => {
  const d = join(entrado, 'com.dorem.skiroNusta');
  return existsSync(d) ? readdirSync(d).filter((n) => n.endsWith('.cache')).map((n) => statSync(join(d, n)).size) : [];
};

// One start; resolves with the mark `que` and the start's own moment.
async function una(que, { datos, bin = programa }) {
  const v = await arrancarVentana({ programa: bin, datos, perfil: bin === programa ? perfil : null, sonda });
  try {
    const m = await v.marcas.esperar((x) => x.que === que, { previas: true, que });
    return { ...m, t0: v.t0 };
  } finally {
    await cerrarVentana(v);
  }
}
const fresca = () => {
  const d = mkdtempSync(join(carpeta, 'fresca-'));
  nuevas.push(d);
  return d;
};

try {
  // Signed in once, the list loaded and cached.
  const v = await arrancarVentana({ programa, datos: entrado, perfil, sonda });
  await v.marcas.esperar((x) => x.que === 'formulario', { previas: true, que: 'el formulario' });
  await entrarPorVentana(v.ventana, { email, password: clave }, c);
  const l = await v.marcas.esperar((x) => x.que === 'lista', { previas: true, que: 'la lista' });
  await esperarQue(() => archivosCache().some((b) => b > 50_000), 60_000, 200);
  await pausa(2000);
  await cerrarVentana(v);
  if (process.env.DETALLE) console.log(`signed in: ${l.filas} rows drawn; cache files ${archivosCache().join(', ')} bytes`);

  await una('pagina', { datos: fresca(), bin: desnuda });
  await una('formulario', { datos: fresca() });
  const res = { pagina: [], formulario: [], lista: [], sinRed: [] };
  const pasos = {};
  for (let i = 0; i < CORRIDAS; i++) {
    const d = await una('pagina', { datos: fresca(), bin: desnuda });
    res.pagina.push(d.pintado - d.t0);
    const f = await una('formulario', { datos: fresca() });
    res.formulario.push(f.pintado - f.t0);
    const s = await una('lista', { datos: entrado });
    res.lista.push(s.pintado - s.t0);
    for (const x of s.red) {
      (pasos[x.u] ??= []).push([x.t0 - s.t0, x.t1 ? x.t1 - s.t0 : NaN]);
    }
    const corte = await c.fallar({ servicio: 'backend', ruta: '/rest/v1/*', cortar: true });
    try {
      const o = await una('lista', { datos: entrado });
      res.sinRed.push(o.pintado - o.t0);
    } finally {
      await c.quitarFallo(corte);
    }
  }
  const base = mediana(res.pagina);
  console.log(`start-up of the real window, each a fresh process, from its exec to the first drawn frame (${CORRIDAS} interleaved runs each):`);
  console.log(`  bare web view with the program's settings, trivial page: ${resumen(res.pagina)}`);
  console.log(`  first start (empty data folder) → sign-in form: ${resumen(res.formulario)}; ratio to the bare view ${(mediana(res.formulario) / base).toFixed(2)}`);
  console.log(`  signed-in start → cached list of ${CHATS_BANCO} chats: ${resumen(res.lista)}; ratio ${(mediana(res.lista) / base).toFixed(2)} (goal ≤ 1.25)`);
  console.log(`  the same, backend cut (offline): ${resumen(res.sinRed)}; ratio ${(mediana(res.sinRed) / base).toFixed(2)}`);
  console.log('  on the signed-in start\'s road, median sent → answered (ms after exec), in order:');
  const orden = Object.entries(pasos).sort((a, b) => mediana(a[1].map((x) => x[0])) - mediana(b[1].map((x) => x[0])));
  for (const [u, xs] of orden) {
    const fin = xs.map((x) => x[1]).filter((x) => !Number.isNaN(x));
    console.log(`    ${u}: ${r(mediana(xs.map((x) => x[0])))} → ${fin.length ? r(mediana(fin)) : 'unanswered'}${xs.length < CORRIDAS ? ` (in ${xs.length} of ${CORRIDAS} starts)` : ''}`);
  }
  console.log(`  machine load (1 min): ${carga()}`);
} finally {
  await inst.detener();
  rmSync(carpeta, { recursive: true, force: true });
}
