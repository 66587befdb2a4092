// End-to-end: starting from the stored session with the real backend client against the
// stand-in: offline with an expired token, a session revoked on the server, a credential store
// that refuses. node --test e2e/sesion.test.mjs
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CLAVE_DEMO, LUCIA, MARTIN, abrirChat, esperarQue, suiteDeMensajeria } from './suite.mjs';
import { PuenteFalso } from './puente-falso.js';

const e = suiteDeMensajeria();
const { ventana } = e;

// The stored session as the library reads it next time: its access token past its time.
function caducar(puente) {
  const s = JSON.parse(puente.sesion);
  s.expires_at = Math.floor(Date.now() / 1000) - 60;
  puente.sesion = JSON.stringify(s);
  return s;
}

// Every session of that person ends on the server, as "sign out everywhere" does.
async function revocar(sesion) {
  const r = await fetch(`${e.inst.urlBackend}/auth/v1/logout?scope=global`, {
    method: 'POST',
    headers: { apikey: e.inst.claveBackend, Authorization: `Bearer ${sesion.access_token}` },
  });
  assert.ok(r.ok, `logout ${r.status}`);
}

// Lucía signed in once, a chat opened so the cache holds the list and its rows; the window closed.
async function usoPrevio() {
  const v = await ventana(LUCIA);
  await abrirChat(v.p, 'Obra Mirador');
  await esperarQue(() => v.puente.caches.has(e.ids.personas.lucia), 5000);
  return v;
}

const intentosRenovar = async () => (await e.control.registro({ servicio: 'backend', ruta: '/auth/v1/token' })).length;

describe('start from the stored session', () => {
  test('offline with an expired token: the cached list shows at once and the user stays in after the renewal gives up', async () => {
    const { contexto, p, puente } = await usoPrevio();
    caducar(puente);
    await e.control.fallar({ servicio: 'backend', cortar: true });
    await e.control.vaciarRegistro();
    const otra = await contexto.newPage();
    await p.close();
    await otra.goto(e.url);
    await otra.waitForSelector('.sidebar .thread:has-text("Obra Mirador")', { timeout: 15000 });
    assert.equal(await otra.locator('.login form').count(), 0);
    // The client library retries the renewal with a growing pause; once it stops, nothing changes.
    let antes = -1;
    await esperarQue(
      async () => {
        const ahora = await intentosRenovar();
        const quieto = ahora > 0 && ahora === antes;
        antes = ahora;
        return quieto;
      },
      45000,
      8000,
    );
    assert.equal(await otra.locator('.login form').count(), 0);
    assert.ok((await otra.locator('.sidebar .thread').count()) >= 4);
    assert.ok(puente.sesion, 'the stored session stays');
    const perfil = await otra.evaluate(() => localStorage.getItem('tolvek_skiro_perfil_v1'));
    assert.equal(JSON.parse(perfil).userId, e.ids.personas.lucia);
    await otra.click('.sidebar .thread:has-text("Obra Mirador")');
    await otra.waitForSelector('main.conversation .messages article:has-text("Confirmo la grúa")', { timeout: 10000 });
  });

  test('a session revoked on the server: signed out with the reason; the queued text leaves after signing in again', async () => {
    const { contexto, p, puente } = await usoPrevio();
    await contexto.setOffline(true);
    await p.locator('.composer textarea').fill('Escrito antes del cierre');
    await p.locator('.composer textarea').press('Enter');
    await p.waitForSelector('article.pending:has-text("Escrito antes del cierre")');
    await esperarQue(() => JSON.parse(puente.caches.get(e.ids.personas.lucia)).queue.length === 1, 5000);
    await p.close();
    await contexto.setOffline(false);
    await revocar(caducar(puente));

    const otra = await contexto.newPage();
    await otra.goto(e.url);
    await otra.waitForSelector('.login form', { timeout: 15000 });
    assert.match(await otra.locator('.login [role=alert]').textContent(), /Tu sesión terminó en este equipo/);
    assert.equal(await otra.inputValue('input[type=email]'), LUCIA);
    assert.equal(puente.sesion, null);
    assert.equal(puente.llamadas('tolvek_cache_borrar').length, 0);
    assert.equal(JSON.parse(puente.caches.get(e.ids.personas.lucia)).queue.length, 1, 'the outbox is kept');

    await otra.fill('input[type=password]', CLAVE_DEMO);
    await otra.click('button[type=submit]');
    await otra.waitForSelector('.sidebar .thread', { timeout: 15000 });
    await esperarQue(
      async () =>
        (await e.control.leer('chat_messages', { thread_id: `eq.${e.ids.chats.obra}` })).some(
          (m) => m.content === 'Escrito antes del cierre',
        ),
      30000,
    );
  });

  test('a credential store that refuses the session: the sign-in says so instead of "something went wrong"', async () => {
    const puente = new PuenteFalso();
    puente.responder('tolvek_sesion_guardar', () => {
      throw 'credencial_no_disponible';
    });
    const contexto = await e.navegador.newContext({ viewport: { width: 1280, height: 800 }, locale: 'es-CR' });
    try {
      await puente.instalar(contexto);
      const p = await contexto.newPage();
      await p.goto(e.url);
      await p.waitForSelector('.login form', { timeout: 15000 });
      await p.fill('input[type=email]', LUCIA);
      await p.fill('input[type=password]', CLAVE_DEMO);
      await p.click('button[type=submit]');
      const alerta = p.locator('.login [role=alert]');
      await alerta.waitFor({ timeout: 15000 });
      assert.match(await alerta.textContent(), /almacén de contraseñas del sistema/);
      assert.equal(await p.inputValue('input[type=email]'), LUCIA);
    } finally {
      await contexto.close();
    }
  });
});

describe('another account signs in on the keyring while a text is on its way', () => {
  test('the text stays in its writer’s outbox, never in the next user’s, and leaves as hers when she is back', async () => {
    const { p, puente } = await ventana(LUCIA);
    const [lucia, martin] = [e.ids.personas.lucia, e.ids.personas.martin];
    const texto = 'Escrito antes del cambio de cuenta';
    await abrirChat(p, 'Sofía Ramírez');
    // The insert hangs while the window changes hands, then fails for want of network.
    await e.control.fallar({
      servicio: 'backend',
      tabla: 'chat_messages',
      op: 'insert',
      retraso: 20000,
      cortar: true,
      veces: 1,
    });
    await p.locator('.composer textarea').fill(texto);
    await p.locator('.composer textarea').press('Enter');
    await p.waitForSelector(`.messages article.mine.pending:has-text("${texto}")`, { timeout: 3000 });
    const enviadoEn = Date.now();

    // Martín signs in elsewhere on the same keyring: this window signs itself out; he signs in here.
    puente.sesion = JSON.stringify(await e.control.sesion(MARTIN));
    await p.evaluate(() => window.dispatchEvent(new Event('focus')));
    await p.waitForSelector('.login form', { timeout: 10000 });
    await p.fill('input[type=email]', MARTIN);
    await p.fill('input[type=password]', CLAVE_DEMO);
    await p.click('button[type=submit]');
    await p.waitForSelector('.sidebar .thread', { timeout: 15000 });
    assert.ok(Date.now() - enviadoEn < 19000, 'Martín was in before the insert failed');

    const cola = (id) => JSON.parse(puente.caches.get(id) ?? '{"queue":[]}').queue.map((x) => x.content);
    await esperarQue(() => cola(lucia).includes(texto), 30000);
    await esperarQue(() => puente.caches.has(martin), 5000);
    assert.deepEqual(cola(martin), []);
    assert.equal(await p.locator(`article:has-text("${texto}")`).count(), 0);

    // Back in as Lucía: her outbox sends it, once, as hers.
    await p.click('.rail button[title="Ajustes"]');
    await p.click('.settings button:has-text("Salir")');
    await p.waitForSelector('.login form', { timeout: 10000 });
    await p.fill('input[type=email]', LUCIA);
    await p.fill('input[type=password]', CLAVE_DEMO);
    await p.click('button[type=submit]');
    await p.waitForSelector('.sidebar .thread', { timeout: 15000 });
    const guardados = async () =>
      (await e.control.leer('chat_messages', { thread_id: `eq.${e.ids.chats['lucia-sofia']}` })).filter(
        (m) => m.content === texto,
      );
    await esperarQue(async () => (await guardados()).length > 0, 30000);
    const filas = await guardados();
    assert.equal(filas.length, 1);
    assert.equal(filas[0].sender_id, lucia);
  });
});
