// The real program under Xvfb:
// - What an update redraws: a key typed in the composer redraws its line, a message arriving
//   in the open chat its pane, never the whole conversation column or window (the view draws
//   every update in software).
// - The offline cache goes through the native cache commands. Sign in, let the list and a chat
//   load, close; restart with the backend's REST cut: the chat rows shown can only come from
//   the encrypted cache file, and opening one asks for its pages.
//   node e2e/escritorio-mensajeria.mjs <build folder>   (under scripts/entorno-grafico.sh)
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { esperarQue } from './entorno.mjs';
import { arrancarConSuLlavero, entornoEscritorio, pausa, raiz, ventanaDe } from './programa.mjs';

const ejecutar = promisify(execFile);
const ANA = { email: 'ana.cache@dorem.test', password: 'Clave-de-prueba-2' };
const e = entornoEscritorio({
  nombre: 'escritorio-cache',
  fixture: {
    empresas: [{ clave: 'e1', name: 'Dorem Logística' }],
    personas: [
      { clave: 'ana', name: 'Ana Caché', email: ANA.email, password: ANA.password, empresa: 'e1' },
      { clave: 'beto', name: 'Beto Ruta', email: 'beto.ruta@dorem.test', password: ANA.password, empresa: 'e1' },
    ],
    chats: [
      {
        clave: 'bitacora',
        empresa: 'e1',
        tipo: 'project',
        name: 'Bitácora de ruta',
        miembros: ['ana', 'beto'],
        mensajes: [
          { de: 'beto', texto: 'Salimos a las 6' },
          { de: 'ana', texto: 'Perfecto' },
        ],
      },
      {
        clave: 'depo',
        empresa: 'e1',
        tipo: 'project',
        name: 'Depósito',
        miembros: ['ana', 'beto'],
        mensajes: [{ de: 'beto', texto: 'Inventario listo', haceMinutos: 30 }],
      },
    ],
  },
});
const { registro } = e;
const ESPERA = 60_000;
const archivosCache = () => {
  const carpeta = join(e.datos, 'com.dorem.skiroNusta');
  if (!existsSync(carpeta)) return [];
  return readdirSync(carpeta)
    .filter((n) => /^[0-9a-f]{64}\.cache$/.test(n))
    .map((n) => statSync(join(carpeta, n)).size);
};
// Clicks the chat list column (window coordinates, at the heights `alturas(attempt)` gives) until
// `hecho()`: the rows show a moment after their data, so an early click is tried again.
async function clicHasta(ventana, alturas, hecho) {
  const fin = Date.now() + ESPERA;
  for (let i = 0; Date.now() < fin; i++) {
    for (const y of alturas(i))
      await ejecutar('xdotool', ['mousemove', '--window', ventana, '240', String(y), 'click', '1']);
    if (await esperarQue(hecho, 2500, 100).catch(() => false)) return true;
  }
  return false;
}

// The areas the view redrew (x, y, width, height), from the line `desde` of the test build's log.
function dibujosDesde(archivo, desde) {
  const lineas = existsSync(archivo) ? readFileSync(archivo, 'utf8').split('\n').filter(Boolean) : [];
  return { hasta: lineas.length, areas: lineas.slice(desde).map((l) => l.split(' ').map(Number)) };
}

test('a typed key redraws its line and an arriving message the message pane, not the whole conversation', async (t) => {
  if (e.motivo) return t.skip(e.motivo);
  // A keyring of its own: the session it stores is not the other test's.
  const datos = mkdtempSync(join(tmpdir(), 'skiro-dibujos-'));
  const archivo = join(datos, 'dibujos.txt');
  const p = arrancarConSuLlavero(e.programa, datos, e.perfil, { SKIRO_PRUEBAS_DIBUJOS: archivo });
  const ventana = await ventanaDe(await p.pid);
  await e.entrar(ventana, ANA);
  const abierto = await clicHasta(
    ventana,
    () => [205],
    async () => (await registro({ ruta: '/rest/v1/chat_messages' })).length > 0,
  );
  assert.ok(abierto, 'clicking the first chat did not open it');
  await pausa(1500);
  const [, , ancho, alto] = dibujosDesde(archivo, 0).areas.reduce((a, b) => (b[2] * b[3] > a[2] * a[3] ? b : a));

  // The first key also hides the box's placeholder and turns Send on.
  await ejecutar('xdotool', ['mousemove', '--window', ventana, '700', '755', 'click', '1']);
  await pausa(800);
  let { hasta } = dibujosDesde(archivo, 0);
  await ejecutar('xdotool', ['type', '--delay', '150', 'abcd']);
  await pausa(800);
  let r = dibujosDesde(archivo, hasta);
  assert.ok(r.areas.length > 0, 'nothing was drawn for the typed keys');
  const mayor = Math.max(...r.areas.map(([, , w, h]) => w * h));
  assert.ok(mayor < (ancho * alto) / 10, `a typed key redrew ${mayor} of the window's ${ancho * alto} pixels`);

  // Beto writes in the open chat.
  hasta = r.hasta;
  const { cliente } = await import(join(raiz, 'backend-local/pruebas/ayuda.js'));
  const beto = cliente(e.inst);
  const { data, error } = await beto.auth.signInWithPassword({ email: 'beto.ruta@dorem.test', password: ANA.password });
  assert.ifError(error);
  const yo = await beto.from('qo_users').select('id,institution_id').eq('auth_id', data.user.id).single();
  beto.empresa = yo.data.institution_id;
  const alta = await beto.from('chat_messages').insert({
    id: randomUUID(),
    thread_id: e.ids.chats.bitacora,
    sender_id: yo.data.id,
    sender_name: 'Beto Ruta',
    message_type: 'text',
    content: 'Llegamos al depósito',
  });
  assert.ifError(alta.error);
  await pausa(2000);
  r = dibujosDesde(archivo, hasta);
  assert.ok(r.areas.length > 0, 'nothing was drawn for the arriving message');
  const alturas = r.areas.map(([, , , h]) => h);
  assert.ok(Math.max(...alturas) < alto * 0.8, `the arrival redrew areas ${alturas.join(', ')} px high of ${alto}`);
  await beto.removeAllChannels();
  await e.cerrar(p);
});

test('restart with the backend cut: the chats and pages come from the native cache', async (t) => {
  if (e.motivo) return t.skip(e.motivo);

  const paso = (texto) => {
    if (process.env.SKIRO_DETALLE) console.error('·', texto);
  };
  const primero = e.arrancar();
  const ventana = await ventanaDe(primero.hijo.pid);
  await e.entrar(ventana, ANA);
  const lista = await esperarQue(
    async () => (await registro({ ruta: '/rest/v1/chat_threads' })).length > 0,
    ESPERA,
  ).catch(() => false);
  assert.ok(lista, 'the chat list was never asked for');
  paso('signed in');
  // the rows are drawn a moment after their answer; a click that falls before is tried again
  const abierto = await clicHasta(
    ventana,
    () => [205],
    async () => (await registro({ ruta: '/rest/v1/chat_messages' })).length > 0,
  );
  assert.ok(abierto, 'clicking the first chat did not open it');
  paso('chat opened');
  await esperarQue(() => archivosCache().some((b) => b > 28), ESPERA);
  paso('cache file written: ' + archivosCache().join(','));
  await pausa(1500);
  await e.cerrar(primero);

  // Every table query and RPC now dies on the wire, as with the network gone.
  await e.inst.control.fallar({ servicio: 'backend', ruta: '/rest/v1/*', cortar: true });
  await e.inst.control.vaciarRegistro();
  const segundo = e.arrancar();
  const otra = await ventanaDe(segundo.hijo.pid);
  // The profile restore retries its queries for a few seconds before it settles on the kept profile.
  const volvio = await esperarQue(
    async () => (await registro({ ruta: '/rest/v1/chat_thread_members' })).length > 0,
    ESPERA,
  ).catch(() => false);
  assert.ok(
    volvio,
    'the restarted program never asked for its chats; the backend saw: ' +
      (await registro()).map((x) => `${x.metodo} ${x.ruta}`).join(', '),
  );
  paso('restarted');
  // With the offline banner the rows sit lower; both heights fall on a cached row.
  const chats = new Set(Object.values(e.ids.chats));
  const pedidas = async () =>
    (await registro({ ruta: '/rest/v1/chat_messages' }))
      .map((x) => /thread_id=eq\.([0-9a-f-]{36})/.exec(decodeURIComponent(x.consulta))?.[1])
      .filter((c) => chats.has(c));
  const abierta = await clicHasta(
    otra,
    (i) => [i % 2 ? 230 : 300],
    async () => (await pedidas()).length > 0,
  );
  if (process.env.SKIRO_CAPTURA)
    await ejecutar('import', ['-window', 'root', process.env.SKIRO_CAPTURA]).catch(() => {});
  assert.ok(abierta, 'no cached chat row could be opened after the restart');
  await e.cerrar(segundo);
});
