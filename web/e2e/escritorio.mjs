// The real program under Xvfb with the real credential store (private D-Bus session and keyring,
// see scripts/entorno-grafico.sh): sign in against the stand-in, restart, still signed in, and the
// session never reaches the web view's page storage.
//   node e2e/escritorio.mjs <build folder>
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { esperarQue } from './entorno.mjs';
import { arrancarPrograma, cerrarAbiertos, cerrarPrograma, entrarPorVentana, perfilDeInstancia, ventanaDe } from './programa.mjs';

const raiz = fileURLToPath(new URL('../..', import.meta.url));
const build = resolve(process.env.SKIRO_BUILD ?? process.argv[2] ?? join(raiz, 'build'));
const programa = join(build, 'skiro-nusta');

const ANA = { email: 'ana.rojas@dorem.test', password: 'Clave-de-prueba-1' };
let inst;
let datos;
let perfil;
let motivo = null;

before(async () => {
  if (!existsSync(programa)) motivo = `no program at ${programa}`;
  else if (!process.env.DISPLAY) motivo = 'no X display (run under scripts/entorno-grafico.sh)';
  if (motivo) return;
  const { iniciarInstancia } = await import(join(raiz, 'backend-local/src/instancia.js'));
  inst = await iniciarInstancia();
  await inst.control.sembrar({
    empresas: [{ clave: 'e1', name: 'Dorem Logística' }],
    personas: [{ clave: 'ana', name: 'Ana Rojas', email: ANA.email, password: ANA.password, empresa: 'e1' }],
  });
  datos = mkdtempSync(join(tmpdir(), 'skiro-escritorio-'));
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

// Every file under the web view's storage, as raw bytes.
function almacenWebview() {
  const carpeta = join(datos, 'com.dorem.skiroNusta');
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

const contiene = (bytes, texto) => bytes.includes(Buffer.from(texto, 'utf8')) || bytes.includes(Buffer.from(texto, 'utf16le'));

test('sign in, restart, still signed in; the session stays out of page storage', async (t) => {
  if (motivo) return t.skip(motivo);

  const primero = arrancar();
  const ventana = await ventanaDe(primero.hijo.pid);
  const inicio = Date.now();
  // Typing again is only for keys the page was not ready for; once the password reached the
  // backend, a slow machine gets all the time it needs to finish signing in.
  const visto = (ruta, filtro, ms) =>
    esperarQue(async () => (await registro({ ruta })).filter(filtro).length > 0, ms).catch(() => false);
  const intentos = await entrarPorVentana(ventana, ANA, async () =>
    (await visto('/auth/v1/token', (e) => e.consulta.includes('password') && e.estado === 200, 8000)) &&
    visto('/rest/v1/rpc/qo_desktop_app_link_skiro', () => true, 60000));
  const entro = intentos > 0;
  assert.ok(entro, 'the sign-in through the window never reached the backend');
  t.diagnostic(`signed in at attempt ${intentos}, ${Date.now() - inicio} ms after the start`);
  // keys lost while the page was still loading can make a refused attempt before the good one
  const contrasenas = (await registro({ ruta: '/auth/v1/token' })).filter((e) => e.consulta.includes('password'));
  assert.equal(contrasenas.filter((e) => e.estado === 200).length, 1);
  if (contrasenas.length > 1) t.diagnostic(`${contrasenas.length - 1} refused attempt(s) before it`);
  // Give the web view time to write its storage, then end this run.
  await new Promise((ok) => setTimeout(ok, 3000));
  await cerrar(primero);

  await inst.control.vaciarRegistro();
  const reinicio = Date.now();
  const segundo = arrancar();
  let restaurado = false;
  try {
    await ventanaDe(segundo.hijo.pid);
    restaurado = await esperarQue(async () => (await registro({ ruta: '/rest/v1/rpc/qo_desktop_app_link_skiro' })).length > 0, 20000).catch(() => false);
  } finally {
    // a failed check must not leave the second program holding the suite open
    if (!restaurado) await cerrar(segundo);
  }
  assert.ok(restaurado, 'the restarted program did not come back signed in');
  t.diagnostic(`signed in again ${Date.now() - reinicio} ms after the restart`);
  const tokens = await registro({ ruta: '/auth/v1/token' });
  assert.ok(tokens.every((e) => !e.consulta.includes('password')), 'the restart asked for the password again');
  assert.ok(tokens.some((e) => e.consulta.includes('refresh_token')));
  await new Promise((ok) => setTimeout(ok, 3000));
  await cerrar(segundo);

  const bytes = almacenWebview();
  assert.ok(contiene(bytes, 'tolvek_skiro_perfil_v1'), 'page storage was not found on disk');
  assert.ok(!contiene(bytes, 'tolvek_sesion_skiro'), 'the session key reached page storage');
});
