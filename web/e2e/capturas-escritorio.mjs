// Screenshots of the real window (test build, under Xvfb) against a demo backend of its own on
// free ports: /celebrar and /up in a project chat, then the same screens in Chinese.
//   bash scripts/entorno-grafico.sh node e2e/capturas-escritorio.mjs <build folder> [folder]
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { esperarQue } from './entorno.mjs';
import { arrancarPrograma, cerrarPrograma, entrarPorVentana, perfilDeInstancia, ventanaDe } from './programa.mjs';

const ejecutar = promisify(execFile);
const raiz = fileURLToPath(new URL('../..', import.meta.url));
const build = resolve(process.argv[2] ?? join(raiz, 'build'));
const destino = resolve(process.argv[3] ?? join(raiz, 'docs/capturas'));
const pasos = process.env.CAPTURAS_PASOS; // a folder for a picture after every step, when finding one's way
mkdirSync(destino, { recursive: true });

const espera = (ms) => new Promise((ok) => setTimeout(ok, ms));
let n = 0;
async function foto(ventana, nombre) {
  await ejecutar('import', [
    '-window',
    ventana,
    join(nombre.includes('/') ? '' : destino, nombre.includes('/') ? nombre : `${nombre}.png`),
  ]);
}
async function paso(ventana, que) {
  if (pasos) await foto(ventana, join(pasos, `${String(++n).padStart(2, '0')}-${que}.png`));
}
const xdo = (...args) => ejecutar('xdotool', args.map(String));
async function clic(ventana, x, y) {
  await xdo('mousemove', '--window', ventana, x, y);
  await xdo('click', 1);
  await espera(700);
}
async function escribir(texto) {
  await xdo('type', '--delay', 25, texto);
  await xdo('key', 'Return');
  await espera(1500);
}

const { iniciarInstancia } = await import(join(raiz, 'backend-local/src/instancia.js'));
const inst = await iniciarInstancia({ demo: true });
const datos = mkdtempSync(join(tmpdir(), 'skiro-capturas-'));
const programa = arrancarPrograma(join(build, 'skiro-nusta'), datos, perfilDeInstancia(inst, datos));
try {
  const ventana = await ventanaDe(programa.hijo.pid);
  await entrarPorVentana(
    ventana,
    { email: 'lucia.fernandez@andina.example', password: 'Nusta-demo-2026' },
    inst.control,
  );
  await esperarQue(
    async () => (await inst.control.registro({ ruta: '/rest/v1/rpc/qo_desktop_app_link_skiro' })).length > 0,
    60_000,
  );
  await espera(3000);
  await paso(ventana, 'lista');
  // the first chat of the list: Obra Mirador
  await clic(ventana, 150, 205);
  await paso(ventana, 'obra');
  await clic(ventana, 765, 755); // the composer
  await escribir('/celebrar');
  await escribir('/up ¡Buen trabajo con la losa!');
  await espera(1500);
  await foto(ventana, 'ventana-celebrar-up');
  // Chinese: the language list of the settings, its last entry
  await clic(ventana, 35, 757);
  await paso(ventana, 'ajustes');
  await clic(ventana, 603, 431);
  await xdo('key', 'End');
  await xdo('key', 'Return');
  await espera(1500);
  await foto(ventana, 'ventana-chino-ajustes');
  await clic(ventana, 35, 105);
  await clic(ventana, 150, 205);
  await espera(1000);
  await foto(ventana, 'ventana-chino-chat');
} finally {
  await cerrarPrograma(programa);
  await inst.detener();
  rmSync(datos, { recursive: true, force: true });
}
