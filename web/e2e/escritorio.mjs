// The real program under Xvfb with the real credential store (private D-Bus session and keyring,
// see scripts/entorno-grafico.sh): sign in against the stand-in, restart, still signed in, and the
// session never reaches the web view's page storage; a program ended by SIGTERM as its renewal is
// answered keeps the renewed session.
//   node e2e/escritorio.mjs <build folder>
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { esperarQue } from './entorno.mjs';
import { arrancarPrograma, entornoEscritorio, pausa, ventanaDe } from './programa.mjs';

const ANA = { email: 'ana.rojas@dorem.test', password: 'Clave-de-prueba-1' };
const e = entornoEscritorio({
  fixture: {
    empresas: [{ clave: 'e1', name: 'Dorem Logística' }],
    personas: [{ clave: 'ana', name: 'Ana Rojas', email: ANA.email, password: ANA.password, empresa: 'e1' }],
  },
});
const { registro } = e;
// the page links the desktop right after a sign-in or a restored session
const enlazado = () =>
  esperarQue(
    async () => (await registro({ ruta: '/rest/v1/rpc/qo_desktop_app_link_skiro' })).length > 0,
    60_000,
    100,
  ).catch(() => false);

// Every file under the web view's storage, as raw bytes.
function almacenWebview() {
  const carpeta = join(e.datos, 'com.dorem.skiroNusta');
  const archivos = [];
  const recorrer = (d) => {
    if (!existsSync(d)) return;
    for (const n of readdirSync(d)) {
      const r = join(d, n);
      if (statSync(r).isDirectory()) recorrer(r);
      else archivos.push(readFileSync(r));
    }
  };
  recorrer(carpeta);
  return Buffer.concat(archivos);
}

const contiene = (bytes, texto) =>
  bytes.includes(Buffer.from(texto, 'utf8')) || bytes.includes(Buffer.from(texto, 'utf16le'));

test('sign in, restart, still signed in; the session stays out of page storage', async (t) => {
  if (e.motivo) return t.skip(e.motivo);

  const primero = e.arrancar();
  const ventana = await ventanaDe(primero.hijo.pid);
  const inicio = Date.now();
  const intentos = await e.entrar(ventana, ANA);
  assert.ok(await enlazado(), 'the sign-in through the window never linked the desktop');
  t.diagnostic(`signed in at attempt ${intentos}, ${Date.now() - inicio} ms after the start`);
  // keys lost while the page was still loading can make a refused attempt before the good one
  const contrasenas = (await registro({ ruta: '/auth/v1/token' })).filter((x) => x.consulta.includes('password'));
  assert.equal(contrasenas.filter((x) => x.estado === 200).length, 1);
  if (contrasenas.length > 1) t.diagnostic(`${contrasenas.length - 1} refused attempt(s) before it`);
  // The web view writes its page storage to disk a while after the page does; then end this run.
  await esperarQue(() => contiene(almacenWebview(), 'tolvek_skiro_perfil_v1'), 60_000, 200);
  await e.cerrar(primero);

  await e.inst.control.vaciarRegistro();
  const reinicio = Date.now();
  const segundo = e.arrancar();
  await ventanaDe(segundo.hijo.pid);
  assert.ok(await enlazado(), 'the restarted program did not come back signed in');
  t.diagnostic(`signed in again ${Date.now() - reinicio} ms after the restart`);
  const tokens = await registro({ ruta: '/auth/v1/token' });
  assert.ok(
    tokens.every((x) => !x.consulta.includes('password')),
    'the restart asked for the password again',
  );
  assert.ok(tokens.some((x) => x.consulta.includes('refresh_token')));
  await pausa(3000);
  await e.cerrar(segundo);

  const bytes = almacenWebview();
  assert.ok(contiene(bytes, 'tolvek_skiro_perfil_v1'), 'page storage was not found on disk');
  assert.ok(!contiene(bytes, 'tolvek_sesion_skiro'), 'the session key reached page storage');
});

// Each signed-in start renews the session, and the stand-in rotates the refresh token. A program
// ended by the system right after the renewal was answered must still have the new token in the
// store when it goes: with no grace for a used token, the next start would otherwise be refused
// and the user signed out.
test('ended by SIGTERM as each renewal is answered, every next start is still signed in', async (t) => {
  if (e.motivo) return t.skip(e.motivo);
  const datos = mkdtempSync(join(e.datos, 'termino-'));
  const arrancar = () => arrancarPrograma(e.programa, datos, e.perfil);
  await e.inst.control.reusoRefresco(0);
  try {
    const primero = arrancar();
    await e.entrar(await ventanaDe(primero.hijo.pid), ANA);
    assert.ok(await enlazado(), 'the sign-in through the window never linked the desktop');
    await e.cerrar(primero);

    const renovaciones = () =>
      registro({ ruta: '/auth/v1/token' }).then((xs) => xs.filter((x) => x.consulta.includes('refresh_token')));
    for (let vez = 1; vez <= 4; vez++) {
      await e.inst.control.vaciarRegistro();
      const p = arrancar();
      const [r] = await esperarQue(
        async () => {
          const xs = (await renovaciones()).filter((x) => x.estado);
          return xs.length ? xs : null;
        },
        60_000,
        10,
      ).catch(async () => {
        const vistas = (await registro()).map((x) => `${x.metodo} ${x.ruta}${x.consulta} ${x.estado}`);
        assert.fail(
          `start ${vez} never renewed its session (program ${p.hijo.exitCode ?? p.hijo.signalCode ?? 'running'}); the stand-in saw: ${vistas.join('; ')}`,
        );
      });
      // ended the moment the stand-in has answered, while the answer is still on its way
      await e.cerrar(p);
      assert.equal(r.estado, 200, `start ${vez}: the renewal was refused (the stored refresh token was already used)`);
      const entradas = await registro({ ruta: '/auth/v1/token' });
      assert.ok(
        entradas.every((x) => !x.consulta.includes('password')),
        `start ${vez} asked for the password`,
      );
    }

    await e.inst.control.vaciarRegistro();
    const ultimo = arrancar();
    await ventanaDe(ultimo.hijo.pid);
    assert.ok(await enlazado(), 'the last start did not come back signed in');
    assert.deepEqual(
      (await renovaciones()).map((x) => x.estado),
      [200],
    );
    await e.cerrar(ultimo);
  } finally {
    await e.inst.control.reusoRefresco(10);
  }
});
