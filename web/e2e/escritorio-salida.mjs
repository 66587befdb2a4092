// The real program under Xvfb, ended the ways a user or the system ends it (SIGTERM, SIGINT,
// SIGHUP, the window's close button) while something is still on its way:
// - a sign-out whose logout the network holds up: the session is gone from the keyring when the
//   program has gone, and the next start is signed out;
// - a text just sent whose insert the network holds up: the next start sends it from the outbox,
//   and the chat holds it once, whether or not the first insert landed meanwhile.
//   node --test e2e/escritorio-salida.mjs <build folder>   (under scripts/entorno-grafico.sh)
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { esperarQue } from './entorno.mjs';
import {
  LUGARES,
  arrancarPrograma,
  entornoEscritorio,
  pausa,
  sesionEnLlavero,
  terminar,
  vaciarLlavero,
  ventanaDe,
} from './programa.mjs';

const ejecutar = promisify(execFile);
const CLAVE = 'Clave-de-prueba-5';
const LUCIA = { email: 'lucia.salida@dorem.test', password: CLAVE, nombre: 'Lucía Salida' };
const e = entornoEscritorio({
  nombre: 'escritorio-salida',
  fixture: {
    empresas: [{ clave: 'e1', name: 'Dorem Obras' }],
    personas: [
      { clave: 'lucia', name: LUCIA.nombre, email: LUCIA.email, password: CLAVE, empresa: 'e1' },
      { clave: 'martin', name: 'Martín Salida', email: 'martin.salida@dorem.test', password: CLAVE, empresa: 'e1' },
    ],
    chats: [
      {
        clave: 'obra',
        empresa: 'e1',
        tipo: 'project',
        name: 'Obra Sur',
        miembros: ['lucia', 'martin'],
        mensajes: [{ de: 'martin', texto: 'Arrancamos el lunes' }],
      },
    ],
  },
});
const ESPERA = 60_000;
const xdo = (...a) => ejecutar('xdotool', a);
const clic = async (ventana, x, y) => {
  await xdo('windowfocus', '--sync', ventana).catch(() => {});
  await xdo('mousemove', '--window', ventana, String(x), String(y), 'click', '1');
};
// The page links the desktop right after a sign-in or a restored session.
const enlaces = async () => (await e.registro({ ruta: '/rest/v1/rpc/qo_desktop_app_link_skiro' })).length;

async function entrarEnVentana(datos) {
  await vaciarLlavero();
  const p = arrancarPrograma(e.programa, datos, e.perfil);
  const ventana = await ventanaDe(p.hijo.pid);
  const antes = await enlaces();
  await e.entrar(ventana, LUCIA);
  await esperarQue(async () => (await enlaces()) > antes, ESPERA, 100);
  return { p, ventana };
}

const FINALES = [
  ['SIGTERM', 60_000],
  ['SIGINT', 2_500],
  ['SIGHUP', 2_500],
  ['boton', 60_000],
];

for (const [como, retraso] of FINALES) {
  test(`a sign-out whose logout takes ${retraso} ms, ended by ${como}: no session stays in the keyring, the next start is signed out`, async (t) => {
    if (e.motivo) return t.skip(e.motivo);
    const datos = mkdtempSync(join(e.datos, 'salida-'));
    const { p, ventana } = await entrarEnVentana(datos);
    assert.ok((await sesionEnLlavero()) !== null, 'the sign-in left no session in the keyring');
    await e.inst.control.vaciarRegistro();
    await e.inst.control.fallar({ servicio: 'backend', ruta: '/auth/v1/logout', retraso, veces: 1 });
    try {
      await clic(ventana, ...LUGARES.ajustes);
      await pausa(500);
      await clic(ventana, ...LUGARES.salir);
      // The logout has reached the stand-in, which holds its answer back.
      await esperarQue(async () => (await e.registro({ ruta: '/auth/v1/logout' })).length > 0, ESPERA, 20);
      const { salida, ms } = await terminar(p, como, ventana);
      t.diagnostic(`ended ${ms} ms after ${como}, exit ${salida}`);
      assert.equal(salida, 0);
      assert.ok((await sesionEnLlavero()) === null, 'the session stayed in the keyring');

      // The next start asks for no renewal and links nothing: it shows the sign-in form.
      await e.inst.control.vaciarRegistro();
      const otro = arrancarPrograma(e.programa, datos, e.perfil);
      await ventanaDe(otro.hijo.pid);
      await pausa(5000);
      const tokens = await e.registro({ ruta: '/auth/v1/token' });
      assert.deepEqual(
        tokens.map((x) => x.consulta),
        [],
      );
      assert.equal(await enlaces(), 0);
      await e.cerrar(otro);
    } finally {
      await e.inst.control.limpiarFallos();
    }
  });
}

// The rows of the chat that hold `texto`.
const filasCon = async (texto) =>
  (await e.inst.control.leer('chat_messages', { thread_id: `eq.${e.ids.chats.obra}` })).filter(
    (f) => f.content === texto,
  );
const insercionesDe = async (texto) =>
  (await e.registro({ metodo: 'POST', ruta: '/rest/v1/chat_messages' })).filter((x) => x.cuerpo.includes(texto));

// How the program ends 2.5 s after Enter, and whether the held-up insert lands before the next
// start (then the outbox's look-up finds it) or after the next start stored the text (then the
// late insert is refused as a repeat).
const ENVIOS = [
  ['boton', 'lands before the next start', 30_000, true],
  ['SIGTERM', 'lands after the next start stored it', 60_000, false],
];

for (const [como, cuando, retraso, aterrizaAntes] of ENVIOS) {
  test(`a text on its way when ${como} ends the program, whose insert ${cuando}: stored once`, async (t) => {
    if (e.motivo) return t.skip(e.motivo);
    const datos = mkdtempSync(join(e.datos, 'envio-'));
    const { p, ventana } = await entrarEnVentana(datos);
    const texto = `Llevo los planos ${como}`;
    await e.inst.control.fallar({
      servicio: 'backend',
      metodo: 'POST',
      ruta: '/rest/v1/chat_messages',
      retraso,
      veces: 1,
    });
    try {
      const abiertas = async () =>
        (await e.registro({ ruta: '/rest/v1/chat_messages' })).filter((x) => x.metodo === 'GET').length;
      const antes = await abiertas();
      await esperarQue(
        async () => {
          await clic(ventana, ...LUGARES.primerChat);
          return (await abiertas()) > antes;
        },
        ESPERA,
        1000,
      );
      await pausa(800);
      await clic(ventana, ...LUGARES.compositor);
      await xdo('type', '--delay', '15', texto);
      await xdo('key', 'Return');
      const [primera] = await esperarQue(
        async () => {
          const xs = await insercionesDe(texto);
          return xs.length ? xs : null;
        },
        ESPERA,
        20,
      );
      const id = JSON.parse(primera.cuerpo).id;
      // when the held-up insert goes on (its client may be gone by then: no answer is logged)
      const sigue = Date.now() + retraso;
      await pausa(2500);
      const { salida, ms } = await terminar(p, como, ventana);
      t.diagnostic(`ended ${ms} ms after ${como}, exit ${salida}`);
      assert.equal(salida, 0);
      assert.equal((await filasCon(texto)).length, 0, 'the held-up insert landed before the program ended');

      if (aterrizaAntes) {
        await esperarQue(async () => (await filasCon(texto)).length > 0, ESPERA, 100);
      }
      await e.inst.control.vaciarRegistro();
      const otro = arrancarPrograma(e.programa, datos, e.perfil);
      await ventanaDe(otro.hijo.pid);
      // The next start has the text in its outbox: it looks for its id before any insert.
      await esperarQue(
        async () =>
          (await e.registro({ metodo: 'GET', ruta: '/rest/v1/chat_messages' })).some((x) =>
            x.consulta.includes(`id=eq.${id}`),
          ),
        ESPERA,
        100,
      );
      await esperarQue(async () => (await filasCon(texto)).length > 0, ESPERA, 100);
      if (!aterrizaAntes)
        assert.ok(Date.now() < sigue, 'the held-up insert went on before the next start stored the text');
      // The held-up insert has gone on by now (refused as a repeat when the outbox stored it first).
      await pausa(Math.max(0, sigue - Date.now()) + 2000);
      const filas = await filasCon(texto);
      assert.deepEqual(
        filas.map((f) => [f.id, f.sender_id]),
        [[id, e.ids.personas.lucia]],
      );
      const inserciones = await insercionesDe(texto);
      t.diagnostic(
        `inserts after the restart: ${inserciones.map((x) => x.estado ?? 'unanswered').join(', ') || 'none'}`,
      );
      assert.equal(inserciones.length, aterrizaAntes ? 0 : 1);
      assert.ok(
        inserciones.every((x) => JSON.parse(x.cuerpo).id === id),
        'a repeat went out under another id',
      );
      await e.cerrar(otro);
    } finally {
      await e.inst.control.limpiarFallos();
    }
  });
}
