// The real program under Xvfb: the offline cache goes through the native cache commands.
// Sign in, let the list and a chat load, close; restart with the backend's REST cut: the chat
// rows shown can only come from the encrypted cache file, and opening one asks for its pages.
//   node e2e/escritorio-mensajeria.mjs <build folder>   (under scripts/entorno-grafico.sh)
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { esperarQue } from './entorno.mjs';
import { arrancarPrograma, cerrarAbiertos, cerrarPrograma, entrarPorVentana, perfilDeInstancia, ventanaDe } from './programa.mjs';

const ejecutar = promisify(execFile);
const raiz = fileURLToPath(new URL('../..', import.meta.url));
const build = resolve(process.env.SKIRO_BUILD ?? process.argv[2] ?? join(raiz, 'build'));
const programa = join(build, 'skiro-nusta');

const ANA = { email: 'ana.cache@dorem.test', password: 'Clave-de-prueba-2' };
let inst;
let ids;
let datos;
let perfil;
let motivo = null;

before(async () => {
  if (!existsSync(programa)) motivo = `no program at ${programa}`;
  else if (!process.env.DISPLAY) motivo = 'no X display (run under scripts/entorno-grafico.sh)';
  if (motivo) return;
  const { iniciarInstancia } = await import(join(raiz, 'backend-local/src/instancia.js'));
  inst = await iniciarInstancia();
  ids = await inst.control.sembrar({
    empresas: [{ clave: 'e1', name: 'Dorem Logística' }],
    personas: [
      { clave: 'ana', name: 'Ana Caché', email: ANA.email, password: ANA.password, empresa: 'e1' },
      { clave: 'beto', name: 'Beto Ruta', email: 'beto.ruta@dorem.test', password: ANA.password, empresa: 'e1' },
    ],
    chats: [
      { clave: 'bitacora', empresa: 'e1', tipo: 'project', name: 'Bitácora de ruta', miembros: ['ana', 'beto'],
        mensajes: [{ de: 'beto', texto: 'Salimos a las 6' }, { de: 'ana', texto: 'Perfecto' }] },
      { clave: 'depo', empresa: 'e1', tipo: 'project', name: 'Depósito', miembros: ['ana', 'beto'],
        mensajes: [{ de: 'beto', texto: 'Inventario listo', haceMinutos: 30 }] },
    ],
  });
  datos = mkdtempSync(join(tmpdir(), 'skiro-escritorio-cache-'));
  perfil = perfilDeInstancia(inst, datos);
});

after(async () => {
  await cerrarAbiertos();
  await inst?.detener();
  if (datos) rmSync(datos, { recursive: true, force: true });
});

const arrancar = () => arrancarPrograma(programa, datos, perfil);
const cerrar = cerrarPrograma;

const registro = (filtros) => inst.control.registro({ servicio: 'backend', ...filtros });
const pausa = (ms) => new Promise((ok) => setTimeout(ok, ms));
const archivosCache = () => {
  const carpeta = join(datos, 'com.dorem.skiroNusta');
  if (!existsSync(carpeta)) return [];
  return readdirSync(carpeta).filter((n) => /^[0-9a-f]{64}\.cache$/.test(n)).map((n) => statSync(join(carpeta, n)).size);
};
// Clicks the chat list column at a height (window coordinates).
const clicLista = (ventana, y) => ejecutar('xdotool', ['mousemove', '--window', ventana, '240', String(y), 'click', '1']);

test('restart with the backend cut: the chats and pages come from the native cache', async (t) => {
  if (motivo) return t.skip(motivo);

  const vivos = [];
  t.after(async () => { for (const v of vivos) await cerrar(v).catch(() => {}); });
  const paso = (texto) => { if (process.env.SKIRO_DETALLE) console.error('·', texto); };
  const primero = arrancar();
  vivos.push(primero);
  const ventana = await ventanaDe(primero.hijo.pid);
  const entro = await entrarPorVentana(ventana, ANA, () =>
    esperarQue(async () => (await registro({ ruta: '/rest/v1/chat_threads' })).length > 0, 8000).catch(() => false));
  assert.ok(entro, 'the chat list was never asked for');
  paso('signed in');
  await pausa(1500);
  await clicLista(ventana, 205);
  const abierto = await esperarQue(async () => (await registro({ ruta: '/rest/v1/chat_messages' })).length > 0, 8000).catch(() => false);
  assert.ok(abierto, 'clicking the first chat did not open it');
  paso('chat opened');
  await esperarQue(() => archivosCache().some((b) => b > 28), 8000);
  paso('cache file written: ' + archivosCache().join(','));
  await pausa(1500);
  await cerrar(primero);

  // Every table query and RPC now dies on the wire, as with the network gone.
  await inst.control.fallar({ servicio: 'backend', ruta: '/rest/v1/*', cortar: true });
  await inst.control.vaciarRegistro();
  const segundo = arrancar();
  vivos.push(segundo);
  const otra = await ventanaDe(segundo.hijo.pid);
  // The profile restore retries its queries for a few seconds before it settles on the kept profile.
  await esperarQue(async () => (await registro({ ruta: '/rest/v1/chat_thread_members' })).length > 0, 30000);
  paso('restarted');
  await pausa(2500);
  // With the offline banner the rows sit lower; both heights fall on a cached row.
  const chats = new Set(Object.values(ids.chats));
  const pedidas = async () => (await registro({ ruta: '/rest/v1/chat_messages' }))
    .map((x) => /thread_id=eq\.([0-9a-f-]{36})/.exec(decodeURIComponent(x.consulta))?.[1]).filter((c) => chats.has(c));
  for (let intento = 0; intento < 10 && !(await pedidas()).length; intento++) {
    await clicLista(otra, intento % 2 ? 230 : 300);
    await esperarQue(async () => (await pedidas()).length > 0, 2500).catch(() => false);
  }
  if (process.env.SKIRO_CAPTURA) await ejecutar('import', ['-window', 'root', process.env.SKIRO_CAPTURA]).catch(() => {});
  assert.ok((await pedidas()).length > 0, 'no cached chat row could be opened after the restart');
  await cerrar(segundo);
});
