// The real window in the benchmarks (test build, under scripts/entorno-grafico.sh): the program
// or the bare web view started with its own session bus and keyring (kept in its data folder,
// so two windows never share a stored session, and a later start of the same folder finds it
// again), the probe of sonda.js injected, its console read for the probe's marks, and real
// input through xdotool.
import { execFile, spawn } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';
import { promisify } from 'node:util';
import { PuenteFalso } from '../e2e/puente-falso.js';
import { r } from './cifras.mjs';
import { pausa } from '../e2e/programa.mjs';

const ejecutar = promisify(execFile);
const LARGO = 120_000;

export { NUCLEOS, anotar, carga, mediana, r, razon, resumen, serie } from './cifras.mjs';
// The example whose `medida` is the median of them all (the higher of two middles), to print
// what happened in a typical round.
export const ejemploMediano = (xs, medida) => [...xs].sort((x, y) => medida(x) - medida(y))[Math.floor(xs.length / 2)];
// A press's events: when each was stamped and when the page got to handle it.
export const lineaPulsacion = (pulsacion, desde) =>
  pulsacion.map((x) => `${x.tipo} ${r(x.ts - desde)}/${r(x.en - desde)}`).join(', ');
// One request or bridge call of the probe, in ms after `desde`: "sent → answered  what".
export const lineaPedido = (x, desde) =>
  `${r(x.t0 - desde)} → ${x.t1 ? r(x.t1 - desde) : '…'}${x.t2 ? ` (body ${r(x.t2 - desde)})` : ''}  ${x.u}`;
export const SONDA = readFileSync(new URL('./sonda.js', import.meta.url), 'utf8');
export const textoSonda = (ajustes = {}) => `window.__sondaAjustes = ${JSON.stringify(ajustes)};\n${SONDA}`;

// A mark in the system's wall clock: its page's clock (time origin plus the monotonic clock)
// runs apart from it by tens of ms after a while, and the display server's and the stand-in's
// times are the system's. Every time the mark carries, less the offset it reported.
const TIEMPOS = ['origen', 'cuadro', 'pintado', 'dom', 'commit', 'clic', 'llegada', 'desde', 'desdeEn'];
export function aRelojDelSistema(m) {
  const d = m.desfase;
  if (!Number.isFinite(d)) return m;
  for (const k of TIEMPOS) if (typeof m[k] === 'number') m[k] -= d;
  for (const x of m.red ?? []) {
    x.t0 -= d;
    if (x.t1) x.t1 -= d;
    if (x.t2) x.t2 -= d;
  }
  for (const x of m.marcas ?? []) x.t -= d;
  for (const x of m.pulsacion ?? []) {
    x.ts -= d;
    x.en -= d;
  }
  return m;
}

// The marks one window reported, and waits on the next one that matches.
class Marcas {
  constructor() {
    this.todas = [];
    this.esperas = new Set();
  }

  agregar(m) {
    aRelojDelSistema(m);
    this.todas.push(m);
    for (const e of this.esperas) {
      if (e.cumple(m)) {
        this.esperas.delete(e);
        e.ok(m);
      }
    }
  }

  // The first mark from now on (or already there, with `previas`) for which `cumple` holds.
  esperar(cumple, { ms = LARGO, previas = false, que = 'una marca' } = {}) {
    if (previas) {
      const ya = this.todas.find(cumple);
      if (ya) return Promise.resolve(ya);
    }
    return new Promise((ok, mal) => {
      const e = {
        cumple,
        ok: (m) => {
          clearTimeout(e.reloj);
          ok(m);
        },
      };
      e.reloj = setTimeout(() => {
        this.esperas.delete(e);
        mal(new Error(`no llegó ${que} en ${ms} ms`));
      }, ms);
      this.esperas.add(e);
    });
  }
}

const SCRIPT_AISLADO =
  'printf "\\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; ' +
  'echo "ARRANQUE $(date +%s%N)"; exec "$0" "$@"';

// The process and all its descendants, by /proc's parent links.
export function arbol(raiz) {
  const hijos = new Map();
  for (const n of readdirSync('/proc')) {
    if (!/^\d+$/.test(n)) continue;
    try {
      const stat = readFileSync(`/proc/${n}/stat`, 'utf8');
      const padre = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!hijos.has(padre)) hijos.set(padre, []);
      hijos.get(padre).push(Number(n));
    } catch {
      /* gone meanwhile */
    }
  }
  const todos = [];
  const pila = [raiz];
  while (pila.length) {
    const p = pila.pop();
    todos.push(p);
    pila.push(...(hijos.get(p) ?? []));
  }
  return todos;
}

// Starts `programa` (the program or the bare web view) with `datos` as its data folder, the
// stand-in profile `perfil` (program only), the probe file `sonda` and its own arguments
// `argumentos`. `t0` is the moment just before the program itself was executed (after its bus
// and keyring were up).
export async function arrancarVentana({ programa, datos, perfil = null, sonda = null, entorno = {}, argumentos = [] }) {
  const env = {
    ...process.env,
    XDG_DATA_HOME: datos,
    SKIRO_PRUEBAS_CONSOLA: '1',
    ...entorno,
  };
  if (perfil) env.SKIRO_PRUEBAS_PERFIL = perfil;
  if (sonda) env.SKIRO_PRUEBAS_SONDA = sonda;
  const exe = realpathSync(programa);
  const envoltura = spawn('dbus-run-session', ['--', 'bash', '-c', SCRIPT_AISLADO, exe, ...argumentos], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  const fin = new Promise((ok) => envoltura.on('exit', ok));
  const marcas = new Marcas();
  const v = { envoltura, fin, marcas, t0: null, pid: null, ventana: null, salida: [] };
  // WebKit writes the console to standard error, the wrapper its moment to standard output.
  const leer = (flujo) => {
    let resto = '';
    flujo.on('data', (b) => {
      resto += b.toString();
      const lineas = resto.split('\n');
      resto = lineas.pop();
      lineas.forEach(linea);
    });
  };
  const linea = (l) => {
    const a = /^ARRANQUE (\d+)$/.exec(l);
    if (a) v.t0 = Number(BigInt(a[1]) / 1000n) / 1000;
    const i = l.indexOf('SONDA {');
    if (i >= 0) {
      try {
        marcas.agregar(JSON.parse(l.slice(i + 6)));
      } catch {
        v.salida.push('unreadable: ' + l.slice(0, 300));
      }
    } else if (!a && v.salida.length < 200) v.salida.push(l);
  };
  leer(envoltura.stdout);
  leer(envoltura.stderr);
  const limite = Date.now() + LARGO;
  while (!v.pid) {
    if (Date.now() > limite || envoltura.exitCode !== null)
      throw new Error(`${programa} did not start: ${v.salida.slice(-20).join('\n')}`);
    v.pid = arbol(envoltura.pid)
      .slice(1)
      .find((p) => {
        try {
          return readlinkSync(`/proc/${p}/exe`) === exe;
        } catch {
          return false;
        }
      });
    if (!v.pid) await pausa(10);
  }
  // xdotool's search fails when a window of another process goes away while it walks the tree.
  for (let intento = 1; ; intento++) {
    try {
      const { stdout } = await ejecutar('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(v.pid)], {
        timeout: LARGO,
      });
      v.ventana = stdout.trim().split('\n').at(-1);
      return v;
    } catch (e) {
      if (intento === 5 || Date.now() > limite) throw e;
      await pausa(100);
    }
  }
}

export async function cerrarVentana(v) {
  if (v.envoltura.exitCode !== null || v.envoltura.signalCode !== null) return;
  try {
    process.kill(v.pid, 'SIGTERM');
  } catch {
    /* already gone */
  }
  const r2 = await Promise.race([v.fin, pausa(8000).then(() => 'tiempo')]);
  if (r2 === 'tiempo') {
    try {
      process.kill(-v.envoltura.pid, 'SIGKILL');
    } catch {
      /* already gone */
    }
    await v.fin;
  }
}

export const xdo = (...args) => ejecutar('xdotool', args);

// With SKIRO_CAPTURAS (a folder): the screen as it is now (or what `tomar` takes), once per
// name, to look at what a figure measured.
const capturadas = new Set();
export async function capturar(nombre, tomar = (ruta) => ejecutar('import', ['-window', 'root', ruta])) {
  const carpeta = process.env.SKIRO_CAPTURAS;
  if (!carpeta || capturadas.has(nombre)) return;
  capturadas.add(nombre);
  await Promise.resolve(tomar(join(carpeta, nombre + '.png'))).catch(() => {});
}
export async function enfocar(v) {
  await xdo('windowfocus', '--sync', v.ventana).catch(() => {});
}
export async function clic(v, p) {
  await xdo('mousemove', '--window', v.ventana, String(p.x), String(p.y), 'click', '1');
}

// Where the probe says the things to click are now (F9 in the focused window).
export async function posiciones(v) {
  const llegada = v.marcas.esperar((m) => m.que === 'posiciones', { ms: 10_000, que: 'posiciones' });
  await enfocar(v);
  await xdo('key', '--clearmodifiers', 'F9');
  return llegada;
}

export function escribirSonda(carpeta, ajustes, nombre = 'sonda.js') {
  const ruta = join(carpeta, nombre);
  writeFileSync(ruta, textoSonda(ajustes));
  return ruta;
}

// The same page in Chromium with the fake bridge and the same probe, at the real window's size;
// `demoras`: per command, the ms the fake bridge takes at least to answer (the native side's).
export async function paginaChromium(navegador, url, { ancho, alto, ajustes = {}, demoras = {} }) {
  const contexto = await navegador.newContext({ viewport: { width: ancho, height: alto }, locale: 'es-CR' });
  const puente = new PuenteFalso();
  await puente.instalar(contexto);
  await contexto.addInitScript({ content: `window.__demorasPuente = ${JSON.stringify(demoras)};` });
  await contexto.addInitScript({ content: textoSonda(ajustes) });
  const p = await contexto.newPage();
  const marcas = new Marcas();
  p.on('console', (m) => {
    const t = m.text();
    if (t.startsWith('SONDA {')) marcas.agregar(JSON.parse(t.slice(6)));
  });
  await p.goto(url);
  return { contexto, puente, p, marcas };
}
// A floor's page (bench/<entrada>), built as the program's bundle is (minified, production React), as
// classic scripts the bare view loads from a file.
export async function paginaPiso(carpeta, entrada) {
  const nombre = entrada.replace(/\.[a-z]+$/, '');
  const salida = join(carpeta, nombre);
  await build({
    configFile: false,
    logLevel: 'warn',
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      outDir: salida,
      emptyOutDir: true,
      target: 'es2022',
      lib: {
        entry: fileURLToPath(new URL(`./${entrada}`, import.meta.url)),
        formats: ['iife'],
        name: 'piso',
        fileName: () => 'pagina.js',
        cssFileName: 'pagina',
      },
    },
  });
  writeFileSync(
    join(salida, 'index.html'),
    '<!doctype html><html lang="es"><head><meta charset="utf-8"><title>Skiro Nusta</title>' +
      '<link rel="stylesheet" href="pagina.css"></head>' +
      '<body><div id="root"></div><script src="pagina.js"></script></body></html>',
  );
  return pathToFileURL(join(salida, 'index.html')).href;
}
