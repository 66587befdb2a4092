// The real program under Xvfb with the real credential store (private D-Bus session and keyring,
// see scripts/entorno-grafico.sh): sign in against the stand-in, restart, still signed in, and the
// session never reaches the web view's page storage.
//   node e2e/escritorio.mjs <build folder>
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { esperarQue } from './entorno.mjs';
import { entornoEscritorio, pausa, ventanaDe } from './programa.mjs';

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
