// Two windows of the real program for two people, under Xvfb.
// - As the README says: the second window with its own data folder, session bus and keyring.
//   Each window sends as the user it shows: its text is stored under its user, with its token.
// - Both on one keyring (data folders apart only): once the second window signs in as someone
//   else, the first one, brought to the front, signs itself out instead of acting as them; once
//   the same person signs out in the second, the first signs itself out too.
//   node e2e/escritorio-ventanas.mjs <build folder>   (under scripts/entorno-grafico.sh)
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { esperarQue } from './entorno.mjs';
import {
  LUGARES,
  arrancarConSuLlavero,
  arrancarPrograma,
  entornoEscritorio,
  pausa,
  sesionEnLlavero,
  vaciarLlavero,
  ventanaDe,
} from './programa.mjs';

const ejecutar = promisify(execFile);
const CLAVE = 'Clave-de-prueba-7';
const LUCIA = { email: 'lucia.dos@dorem.test', password: CLAVE, nombre: 'Lucía Dos' };
const MARTIN = { email: 'martin.dos@dorem.test', password: CLAVE, nombre: 'Martín Dos' };
const e = entornoEscritorio({
  nombre: 'escritorio-ventanas',
  fixture: {
    empresas: [{ clave: 'e1', name: 'Dorem Obras' }],
    personas: [
      { clave: 'lucia', name: LUCIA.nombre, email: LUCIA.email, password: CLAVE, empresa: 'e1' },
      { clave: 'martin', name: MARTIN.nombre, email: MARTIN.email, password: CLAVE, empresa: 'e1' },
    ],
    chats: [
      {
        clave: 'obra',
        empresa: 'e1',
        tipo: 'project',
        name: 'Obra Norte',
        miembros: ['lucia', 'martin'],
        mensajes: [{ de: 'martin', texto: 'Arrancamos el lunes' }],
      },
    ],
  },
});
const ESPERA = 60_000;
const xdo = (...a) => ejecutar('xdotool', a);
// Without a window manager the windows overlap: the one acted on comes to the top first.
const alFrente = async (ventana) => {
  await xdo('windowraise', ventana);
  await xdo('windowfocus', '--sync', ventana).catch(() => {});
};
const clic = (ventana, x, y) => xdo('mousemove', '--window', ventana, String(x), String(y), 'click', '1');

const reclamos = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));

// The inserts of `texto` once all of them were answered (null before): whether the row was
// stored, who it says sent it, and whose token carried it. The log holds a request from its
// arrival, its status only once answered.
async function insercionesDe(texto) {
  const r = (await e.registro({ metodo: 'POST', ruta: '/rest/v1/chat_messages' })).filter((x) =>
    x.cuerpo.includes(texto),
  );
  if (!r.length || r.some((x) => x.estado === undefined)) return null;
  return r.map((x) => ({
    guardado: x.estado >= 200 && x.estado < 300,
    remitente: JSON.parse(x.cuerpo).sender_name,
    token: reclamos(String(x.cabeceras.authorization ?? '').replace(/^Bearer /, '')).email,
  }));
}

// Opens the shared chat (its row shows a moment after the list's answer) and sends `texto`.
async function enviarDesde(ventana, texto) {
  const abiertas = async () =>
    (await e.registro({ ruta: '/rest/v1/chat_messages' })).filter((x) => x.metodo === 'GET').length;
  const antes = await abiertas();
  const fin = Date.now() + ESPERA;
  let abierto = false;
  while (!abierto && Date.now() < fin) {
    await alFrente(ventana);
    await clic(ventana, 240, 205);
    abierto = await esperarQue(async () => (await abiertas()) > antes, 2500, 100).then(
      () => true,
      () => false,
    );
  }
  assert.ok(abierto, 'the shared chat did not open');
  await pausa(800);
  await alFrente(ventana);
  await clic(ventana, 700, 755);
  await xdo('type', '--delay', '15', texto);
  await xdo('key', 'Return');
  return esperarQue(() => insercionesDe(texto), ESPERA, 100);
}

test('as the README says, each window with its own keyring: each sends as the user it shows', async (t) => {
  if (e.motivo) return t.skip(e.motivo);
  const primera = arrancarPrograma(e.programa, e.datos, e.perfil);
  const ventanaA = await ventanaDe(primera.hijo.pid);
  await alFrente(ventanaA);
  await e.entrar(ventanaA, LUCIA);

  const segunda = arrancarConSuLlavero(e.programa, mkdtempSync(join(tmpdir(), 'skiro-segunda-')), e.perfil);
  const ventanaB = await ventanaDe(await segunda.pid);
  await alFrente(ventanaB);
  await e.entrar(ventanaB, MARTIN);

  // Lucía's window sends after Martín signed in, and Martín's after that.
  const deA = await enviarDesde(ventanaA, 'Desde la ventana de Lucia');
  const deB = await enviarDesde(ventanaB, 'Desde la ventana de Martin');
  assert.deepEqual(deA, [{ guardado: true, remitente: LUCIA.nombre, token: LUCIA.email }]);
  assert.deepEqual(deB, [{ guardado: true, remitente: MARTIN.nombre, token: MARTIN.email }]);
  // Sign-in, lists, chats and sends asked the services straight: a look-up by a new id would
  // otherwise wait a preflight first.
  assert.deepEqual(
    (await e.inst.control.preflights()).map((p) => `${p.servicio} ${p.ruta}${p.consulta}`),
    [],
  );
  await e.cerrar(segunda);
  await e.cerrar(primera);
});

test('one keyring for both: the first window signs itself out once another user signed in in the second', async (t) => {
  if (e.motivo) return t.skip(e.motivo);
  // The second window opens first, on the sign-in form; then Lucía signs in in the first.
  const segunda = arrancarPrograma(e.programa, mkdtempSync(join(tmpdir(), 'skiro-segunda-')), e.perfil);
  const ventanaB = await ventanaDe(segunda.hijo.pid);
  const primera = arrancarPrograma(e.programa, mkdtempSync(join(tmpdir(), 'skiro-primera-')), e.perfil);
  const ventanaA = await ventanaDe(primera.hijo.pid);
  await alFrente(ventanaA);
  await e.entrar(ventanaA, LUCIA);
  await alFrente(ventanaB);
  t.diagnostic(`Martín signed in at attempt ${await e.entrar(ventanaB, MARTIN)}`);

  // Back in Lucía's window: its sign-in form is there again (a sign-in through it only works
  // on that form), and Martín's session was left in the keyring for his window.
  await e.inst.control.vaciarRegistro();
  await alFrente(ventanaA);
  await pausa(1000);
  if (process.env.SKIRO_CAPTURA)
    await ejecutar('import', ['-window', ventanaA, process.env.SKIRO_CAPTURA]).catch(() => {});
  t.diagnostic(`Lucía signed in again at attempt ${await e.entrar(ventanaA, LUCIA)}`);
  const escritos = await e.registro({ metodo: 'POST', ruta: '/rest/v1/chat_messages' });
  assert.deepEqual(escritos, [], 'the first window wrote something while it should have been signed out');
  const salidas = await e.registro({ ruta: '/auth/v1/logout' });
  assert.deepEqual(salidas, [], "no one's session was ended on the server");
  await e.cerrar(primera);
  await e.cerrar(segunda);
});

test('one keyring for both, the same person in both: "Salir" in the second signs the first out too', async (t) => {
  if (e.motivo) return t.skip(e.motivo);
  const enlaces = async () => (await e.registro({ ruta: '/rest/v1/rpc/qo_desktop_app_link_skiro' })).length;
  // The earlier tests leave a session in the keyring: this one starts on the sign-in form.
  await vaciarLlavero();
  await e.inst.control.vaciarRegistro();
  const primera = arrancarPrograma(e.programa, mkdtempSync(join(tmpdir(), 'skiro-primera-')), e.perfil);
  const ventanaA = await ventanaDe(primera.hijo.pid);
  await alFrente(ventanaA);
  await e.entrar(ventanaA, LUCIA);
  await esperarQue(async () => (await enlaces()) >= 1, ESPERA, 100);
  // The second window starts signed in as Lucía from the shared session.
  const segunda = arrancarPrograma(e.programa, mkdtempSync(join(tmpdir(), 'skiro-segunda-')), e.perfil);
  const ventanaB = await ventanaDe(segunda.hijo.pid);
  await esperarQue(async () => (await enlaces()) >= 2, ESPERA, 100);
  await alFrente(ventanaB);
  await pausa(800);
  await clic(ventanaB, ...LUGARES.ajustes);
  await pausa(800);
  await clic(ventanaB, ...LUGARES.salir);
  // The sign-out removes the stored session once its logout is answered.
  await esperarQue(async () => (await e.registro({ ruta: '/auth/v1/logout' })).some((x) => x.estado), ESPERA, 100);
  await esperarQue(async () => (await sesionEnLlavero()) === null, ESPERA, 100);

  // Back in Lucía's first window: signed out, nothing written back, its sign-in form there.
  await e.inst.control.vaciarRegistro();
  await alFrente(ventanaA);
  await pausa(1500);
  if (process.env.SKIRO_CAPTURA)
    await ejecutar('import', ['-window', ventanaA, process.env.SKIRO_CAPTURA]).catch(() => {});
  assert.ok((await sesionEnLlavero()) === null, 'the first window put the ended session back');
  // It learnt of the sign-out from the keyring, as it came to the front: not from the backend
  // refusing its token or its renewal (a refusal tells it nothing of the other window).
  const rechazos = (await e.registro()).filter((x) => x.estado === 401 || x.consulta.includes('refresh_token'));
  assert.deepEqual(
    rechazos.map((x) => `${x.metodo} ${x.ruta}${x.consulta} ${x.estado}`),
    [],
  );
  // Signed out, it lists no chat: a click where the chat was opens none.
  await clic(ventanaA, ...LUGARES.primerChat);
  await pausa(2000);
  assert.deepEqual(
    (await e.registro({ ruta: '/rest/v1/chat_messages' })).map((x) => `${x.metodo} ${x.estado}`),
    [],
    'the first window still showed the ended session',
  );
  // With the second window gone, keys can only reach the first: its sign-in form is there.
  await e.cerrar(segunda);
  await alFrente(ventanaA);
  t.diagnostic(`Lucía signed in again at attempt ${await e.entrar(ventanaA, LUCIA)}`);
  await e.cerrar(primera);
});
