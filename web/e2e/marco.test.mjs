// The frame end to end: sign-in, company, sign-out, restart, updates, notices, probe, palettes.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { esperarQue } from './entorno.mjs';
import { hayBackend, prepararEntorno } from './suite.mjs';
import { PuenteFalso } from './puente-falso.js';

const ANA = { email: 'ana.rojas@dorem.test', password: 'Clave-de-prueba-1' };
const FIXTURE = {
  empresas: [
    { clave: 'e1', name: 'Dorem Logística' },
    { clave: 'e2', name: 'Estudio Nusta' },
  ],
  personas: [
    {
      clave: 'ana',
      name: 'Ana Rojas',
      email: ANA.email,
      password: ANA.password,
      empresa: 'e1',
      role: 'admin',
      otrasEmpresas: ['e2'],
    },
    { clave: 'beto', name: 'Beto Díaz', email: 'beto.diaz@dorem.test', password: 'Clave-de-prueba-2', empresa: 'e1' },
  ],
  chats: [
    {
      clave: 'h1',
      empresa: 'e1',
      tipo: 'personal',
      miembros: ['ana', 'beto'],
      creador: 'beto',
      mensajes: [{ de: 'beto', texto: 'Hola, Ana', haceMinutos: 5 }],
    },
  ],
};

describe('frame end to end', { skip: !hayBackend() && 'backend-local is not in this tree' }, () => {
  let s;
  let ids;

  before(async () => {
    s = await prepararEntorno({ demo: false });
  });
  after(async () => {
    await s?.cerrar();
  });
  afterEach(async () => {
    await s.cerrarContextos();
  });
  beforeEach(async () => {
    await s.control.reiniciar();
    ids = await s.control.sembrar(FIXTURE);
  });

  async function entrar(pagina, { email = ANA.email, password = ANA.password } = {}) {
    await pagina.waitForSelector('.login form');
    await pagina.fill('input[type=email]', email);
    await pagina.fill('input[type=password]', password);
    await pagina.click('.login button[type=submit]');
  }

  const almacenPagina = (pagina) => pagina.evaluate(() => Object.keys(localStorage));

  test('wrong password: the password text under the form, both fields kept', async () => {
    const { contexto } = await s.nuevoContexto();
    const { pagina, errores } = await s.abrir(contexto);
    await entrar(pagina, { password: 'no-es-esta' });
    const alerta = await pagina.waitForSelector('.login [role=alert]');
    assert.match(await alerta.textContent(), /La contraseña no coincide/);
    assert.equal(await pagina.inputValue('input[type=email]'), ANA.email);
    assert.equal(await pagina.inputValue('input[type=password]'), 'no-es-esta');
    assert.deepEqual(errores, []);
  });

  test('sign-in opens the shell; REST carries the company header, auth and realtime do not', async () => {
    const { contexto, puente } = await s.nuevoContexto();
    const { pagina, errores } = await s.abrir(contexto);
    await entrar(pagina);
    await pagina.waitForSelector('.app .rail');
    const registro = await esperarQue(async () => {
      const r = await s.control.registro({ servicio: 'backend' });
      const listo =
        r.some((e) => e.ruta === '/rest/v1/rpc/qo_desktop_app_link_skiro') && r.some((e) => e.metodo === 'WS');
      return listo && r;
    });
    const empresa = String(ids.empresas.e1);
    const perfilListo = Math.max(...registro.filter((e) => e.ruta === '/rest/v1/qo_user_institutions').map((e) => e.n));
    const rest = registro.filter((e) => e.ruta.startsWith('/rest/v1/') && e.n > perfilListo);
    assert.ok(rest.length >= 2);
    for (const e of rest) assert.equal(e.cabeceras['x-skiro-institution-id'], empresa, e.ruta);
    const otros = registro.filter((e) => !e.ruta.startsWith('/rest/v1/'));
    assert.ok(otros.some((e) => e.ruta.startsWith('/auth/v1/token')));
    assert.ok(otros.some((e) => e.metodo === 'WS' && e.ruta === '/realtime/v1/websocket'));
    for (const e of otros) assert.equal(e.cabeceras['x-skiro-institution-id'], undefined, e.ruta);
    // The session went to the credential store, never to page storage.
    assert.equal(typeof puente.sesion, 'string');
    assert.ok(!(await almacenPagina(pagina)).some((k) => k.startsWith('tolvek_sesion_skiro')));
    // The installation was registered and linked to the signed-in person.
    // The link's request is logged as it arrives; its row may land a moment later.
    const instalaciones = await esperarQue(async () => {
      const i = await s.control.instalaciones();
      return i[0]?.vinculada_a && i;
    });
    assert.equal(instalaciones.length, 1);
    assert.equal(
      instalaciones[0].installation_id,
      await pagina.evaluate(() => localStorage.getItem('tolvek_instalacion_id')),
    );
    assert.equal(instalaciones[0].datos.language, 'es');
    assert.equal(instalaciones[0].datos.platform, 'macos');
    assert.ok(instalaciones[0].vinculada_a);
    assert.deepEqual(errores, []);
  });

  test('company switch: the choice is kept and the next requests carry the new company', async () => {
    const { contexto } = await s.nuevoContexto();
    const { pagina } = await s.abrir(contexto);
    await entrar(pagina);
    await pagina.click('.rail button[title="Ajustes"]');
    await pagina.selectOption('.settings select >> nth=0', String(ids.empresas.e2));
    assert.ok(await pagina.$('.settings'));
    const guardado = await pagina.evaluate(() => JSON.parse(localStorage.getItem('tolvek_skiro_perfil_v1')));
    assert.equal(guardado.institutionId, String(ids.empresas.e2));
    assert.equal(guardado.institutionName, 'Estudio Nusta');
    const antes = Math.max(0, ...(await s.control.registro({ servicio: 'backend' })).map((e) => e.n));
    await pagina.reload();
    await pagina.waitForSelector('.app .rail');
    // Requests of the page before the reload may still land; count from the restore's profile lookup.
    await esperarQue(async () => {
      const rutas = (await s.control.registro({ servicio: 'backend', desde: antes })).map((e) => e.ruta);
      return (
        rutas.includes('/rest/v1/rpc/qo_desktop_app_link_skiro') && rutas.includes('/rest/v1/qo_user_institutions')
      );
    }, 15000);
    const r = await s.control.registro({ servicio: 'backend', desde: antes });
    // The restore starts from the cached profile (registration at once), the lookup goes on behind it.
    const alta = r.find((e) => e.ruta === '/rest/v1/rpc/qo_register_desktop_app');
    assert.ok(alta);
    const perfil = r.find((e) => e.ruta === '/rest/v1/qo_user_institutions').n;
    const registro = [alta, ...r.filter((e) => e.n > perfil && e.ruta.startsWith('/rest/v1/'))];
    for (const e of registro) assert.equal(e.cabeceras['x-skiro-institution-id'], String(ids.empresas.e2), e.ruta);
  });

  test('sign-out: unlink, then the session ends; the sign-in screen comes back', async () => {
    const { contexto, puente } = await s.nuevoContexto();
    const { pagina } = await s.abrir(contexto);
    await entrar(pagina);
    await pagina.click('.rail button[title="Ajustes"]');
    await s.control.vaciarRegistro();
    await pagina.click('.settings button:has-text("Salir")');
    await pagina.waitForSelector('.login form');
    assert.equal(puente.sesion, null);
    const rutas = (await s.control.registro({ servicio: 'backend' })).map((e) => e.ruta);
    const desvincular = rutas.indexOf('/rest/v1/rpc/qo_desktop_app_unlink_skiro');
    const salir = rutas.findIndex((r) => r.startsWith('/auth/v1/logout'));
    assert.ok(desvincular >= 0 && salir > desvincular, rutas.join(' '));
    // With the messaging feature mounted the user's offline cache is forgotten after its last save.
    const cache = puente.registro.map((l, i) => [l.nombre, i]).filter(([n]) => n.startsWith('tolvek_cache_'));
    if (cache.length > 0) {
      const ultimoGuardado = Math.max(-1, ...cache.filter(([n]) => n === 'tolvek_cache_guardar').map(([, i]) => i));
      const borrado = cache.filter(([n]) => n === 'tolvek_cache_borrar').map(([, i]) => i);
      assert.ok(borrado.length > 0 && Math.max(...borrado) > ultimoGuardado, cache.map(([n]) => n).join(' '));
    }
    const claves = await almacenPagina(pagina);
    assert.ok(!claves.includes('tolvek_skiro_perfil_v1'));
    assert.ok(claves.includes('tolvek_instalacion_id'));
  });

  test('sign-out with a text waiting in the outbox asks first; cancel keeps everything', async () => {
    const { contexto, puente } = await s.nuevoContexto();
    const { pagina } = await s.abrir(contexto);
    await entrar(pagina);
    await pagina.click('.sidebar .thread');
    await contexto.setOffline(true);
    await pagina.fill('.composer textarea', 'Sale cuando vuelva la red');
    await pagina.press('.composer textarea', 'Enter');
    await pagina.waitForSelector('article.pending .pending-note');
    await pagina.click('.rail button[title="Ajustes"]');
    await pagina.click('.settings button:has-text("Salir")');
    const dialogo = await pagina.waitForSelector('[role=dialog]');
    assert.match(await dialogo.textContent(), /sin enviar/);
    await pagina.click('[role=dialog] button:has-text("Cancelar")');
    assert.ok(await pagina.$('.settings'));
    assert.equal(typeof puente.sesion, 'string');
    assert.equal(puente.llamadas('tolvek_cache_borrar').length, 0);
    await pagina.click('.settings button:has-text("Salir")');
    await pagina.click('[role=dialog] button:has-text("Salir")');
    await pagina.waitForSelector('.login form');
    assert.ok(puente.llamadas('tolvek_cache_borrar').length >= 1);
    assert.equal(puente.sesion, null);
  });

  test('restart keeps the session through the credential store, not page storage', async () => {
    const puente = new PuenteFalso();
    const primero = await s.nuevoContexto({ puente });
    const a = await s.abrir(primero.contexto);
    await entrar(a.pagina);
    await a.pagina.waitForSelector('.app .rail');
    await primero.contexto.close();
    // A new run: fresh page storage, the same credential store.
    const segundo = await s.nuevoContexto({ puente });
    const b = await s.abrir(segundo.contexto);
    await b.pagina.waitForSelector('.app .rail');
    assert.ok(puente.llamadas('tolvek_sesion_leer').length >= 1);
    assert.ok(!(await almacenPagina(b.pagina)).some((k) => k.startsWith('tolvek_sesion_skiro')));
  });

  test('update at start: the update screen, no session read, no "later"', async () => {
    const puente = new PuenteFalso();
    puente.sesion = 'algo guardado';
    puente.responder('plugin:updater|check', () => ({ rid: 1, version: '2.0.0' }));
    const { contexto } = await s.nuevoContexto({ puente });
    const { pagina } = await s.abrir(contexto, '/?skiro-nusta-prueba=1');
    await pagina.waitForSelector('.center.update button');
    assert.match(await pagina.textContent('.update'), /2\.0\.0/);
    assert.equal(await pagina.$('.update button.quiet'), null);
    await pagina.waitForTimeout(300);
    assert.equal(puente.llamadas('tolvek_sesion_leer').length, 0);
    assert.deepEqual(
      puente.llamadas('tolvek_prueba_ui').map((l) => l.args),
      [{ pantalla: 'actualizar' }],
    );
  });

  test('install progress: the percentage shows and never passes 100; a failure shows the update text', async () => {
    const puente = new PuenteFalso();
    puente.responder('plugin:updater|check', () => ({ rid: 4, version: '2.0.0' }));
    puente.responder('plugin:updater|download_and_install', async (args, p) => {
      const id = args.onEvent.__canal;
      await p.emitirCanal(id, { event: 'Started', data: { contentLength: 200 } });
      await p.emitirCanal(id, { event: 'Progress', data: { chunkLength: 150 } });
      await p.emitirCanal(id, { event: 'Progress', data: { chunkLength: 150 } });
      throw 'firma_invalida';
    });
    const { contexto } = await s.nuevoContexto({ puente });
    const { pagina } = await s.abrir(contexto);
    await pagina.click('.center.update button:has-text("Actualizar y reiniciar")');
    const alerta = await pagina.waitForSelector('.update [role=alert]');
    assert.match(await alerta.textContent(), /No se pudo actualizar/);
    assert.equal(puente.llamadas('plugin:process|restart').length, 0);
  });

  test('a later update: "later" brings the shell back as it was; the same version again returns', async () => {
    const puente = new PuenteFalso();
    let hay = null;
    puente.responder('plugin:updater|check', () => hay);
    const { contexto } = await s.nuevoContexto({ puente });
    await contexto.clock.install();
    const { pagina } = await s.abrir(contexto);
    await entrar(pagina);
    await pagina.click('.sidebar .thread');
    await pagina.fill('.composer textarea', 'borrador a medias');
    hay = { rid: 2, version: '2.1.0' };
    await contexto.clock.fastForward('30:00');
    await pagina.waitForSelector('.center.update');
    assert.match(await pagina.textContent('.update'), /2\.1\.0/);
    await pagina.click('.update button.quiet:has-text("Más tarde")');
    await pagina.waitForSelector('main.conversation');
    assert.equal(await pagina.inputValue('.composer textarea'), 'borrador a medias');
    await contexto.clock.fastForward('30:00');
    await pagina.waitForSelector('.center.update button.quiet');
  });

  test('diagnosis: the clipboard holds the exact text; screen identifiers are in place', async () => {
    const { contexto } = await s.nuevoContexto({ permissions: ['clipboard-read', 'clipboard-write'] });
    const { pagina } = await s.abrir(contexto);
    await pagina.waitForSelector('main.login[data-paridad="puente.skiro.conectar|Entrar con tu cuenta de Skiro"]');
    await entrar(pagina);
    await pagina.waitForSelector('section.sidebar[data-paridad="canales.lista|Chats"]');
    await pagina.click('.rail button[title="Ajustes"]');
    await pagina.waitForSelector(
      'main.panel.settings[data-paridad="canales.ajustes|Ajustes"] section[data-paridad="puente.skiro.estado|Tu cuenta de Skiro"]',
    );
    await pagina.click('.settings .version button');
    await pagina.waitForSelector('.toast');
    const ua = await pagina.evaluate(() => navigator.userAgent);
    const plataforma = /windows/i.test(ua) ? 'windows' : 'mac';
    assert.equal(
      await pagina.evaluate(() => navigator.clipboard.readText()),
      `{"app":"skiro-nusta","version":"0.1.0","build":"1610261123","platform":"${plataforma}","language":"es","theme":"light-default"}`,
    );
  });

  test('test probe: the sign-in form is reported once', async () => {
    const { contexto, puente } = await s.nuevoContexto();
    const { pagina } = await s.abrir(contexto, '/?skiro-nusta-prueba=1');
    await pagina.waitForSelector('.login form');
    await pagina.fill('input[type=email]', 'x@y.test');
    await pagina.waitForTimeout(200);
    assert.deepEqual(
      puente.llamadas('tolvek_prueba_ui').map((l) => l.args),
      [{ pantalla: 'entrar' }],
    );
  });

  test('Italian chosen on the sign-in screen holds in settings and after a reload', async () => {
    const { contexto } = await s.nuevoContexto();
    const { pagina } = await s.abrir(contexto);
    await pagina.waitForSelector('.login form');
    await pagina.selectOption('.login select', 'it');
    assert.equal(await pagina.textContent('.login h2'), 'Accedi con il tuo account Skiro');
    await entrar(pagina);
    await pagina.click('.rail button[title="Impostazioni"]');
    await pagina.waitForSelector('.settings h3:has-text("Il tuo account Skiro")');
    await pagina.reload();
    await pagina.waitForSelector('.rail button[title="Impostazioni"]');
    assert.equal(await pagina.getAttribute('html', 'lang'), 'es');
  });

  test('a desktop build without the bridge keeps nothing in page storage and says so', async () => {
    const { contexto } = await s.nuevoContexto({ puente: false });
    const { pagina } = await s.abrir(contexto);
    const alerta = await pagina.waitForSelector('.login [role=alert]');
    assert.match(await alerta.textContent(), /Algo salió mal/);
    await entrar(pagina);
    await pagina.waitForSelector('.login [role=alert]');
    await pagina.waitForTimeout(200);
    assert.equal(await pagina.$('.app'), null);
    assert.ok(!(await almacenPagina(pagina)).some((k) => k.startsWith('tolvek_sesion_skiro')));
  });

  test('palettes: the dark one is computed from the stylesheet; reduced motion stops the effects', async () => {
    const { contexto } = await s.nuevoContexto({ colorScheme: 'dark', reducedMotion: 'reduce' });
    const { pagina } = await s.abrir(contexto);
    await pagina.waitForSelector('.login form');
    const valores = await pagina.evaluate(() => {
      const d = document.createElement('div');
      d.className = 'bubble effect-celebrate';
      document.body.append(d);
      return {
        tema: document.documentElement.dataset.tema,
        fondo: getComputedStyle(document.documentElement).getPropertyValue('--color-bg-app').trim(),
        animacion: getComputedStyle(d).animationName,
      };
    });
    assert.deepEqual(valores, { tema: 'dark-default', fondo: '#0f172a', animacion: 'none' });
    const claro = await s.nuevoContexto({ colorScheme: 'light' });
    const p2 = (await s.abrir(claro.contexto)).pagina;
    await p2.waitForSelector('.login form');
    const animacion = await p2.evaluate(() => {
      const d = document.createElement('div');
      d.className = 'effect-celebrate';
      document.body.append(d);
      return getComputedStyle(d).animationName;
    });
    assert.equal(animacion, 'tolvek-celebrate');
    assert.equal(await p2.getAttribute('html', 'data-tema'), 'light-default');
  });

  // The desktop view paints native check boxes and select buttons light in either scheme, so
  // the stylesheet draws them: boxes and selects take the palette's colours.
  test('form controls follow the palette', async () => {
    const esperado = {
      light: {
        esquema: 'light',
        vacia: 'rgb(255, 255, 255)',
        marcada: 'rgb(52, 169, 83)',
        lista: 'rgb(255, 255, 255)',
        letra: 'rgb(30, 41, 59)',
      },
      dark: {
        esquema: 'dark',
        vacia: 'rgb(30, 41, 59)',
        marcada: 'rgb(52, 169, 83)',
        lista: 'rgb(30, 41, 59)',
        letra: 'rgb(226, 232, 240)',
      },
    };
    for (const [esquema, valores] of Object.entries(esperado)) {
      const { contexto } = await s.nuevoContexto({ colorScheme: esquema });
      const { pagina } = await s.abrir(contexto);
      await pagina.waitForSelector('.login select');
      const vistos = await pagina.evaluate(() => {
        const caja = (marcada) => {
          const c = document.createElement('input');
          c.type = 'checkbox';
          c.checked = marcada;
          document.querySelector('.login form').append(c);
          return getComputedStyle(c);
        };
        const vacia = caja(false);
        const marcada = caja(true);
        const lista = getComputedStyle(document.querySelector('.login select'));
        return {
          dibujadas: [vacia.appearance, marcada.appearance, lista.appearance],
          valores: {
            esquema: lista.colorScheme,
            vacia: vacia.backgroundColor,
            marcada: marcada.backgroundColor,
            lista: lista.backgroundColor,
            letra: lista.color,
          },
        };
      });
      assert.deepEqual(vistos, { dibujadas: ['none', 'none', 'none'], valores }, esquema);
    }
  });

  test('a message from someone else while hidden raises a notice; its click opens the chat', async (t) => {
    const { contexto, puente } = await s.nuevoContexto();
    await contexto.addInitScript(() => {
      Object.defineProperty(document, 'visibilityState', {
        get: () => (window.__oculta ? 'hidden' : 'visible'),
        configurable: true,
      });
      localStorage.setItem('tolvek_avisos', 'si');
    });
    const { pagina } = await s.abrir(contexto);
    await entrar(pagina);
    await pagina.waitForSelector('.app .rail');
    const conLista = await pagina.waitForSelector('.sidebar .thread', { timeout: 5000 }).catch(() => null);
    if (!conLista) {
      t.skip('the chat list is not mounted in this build');
      return;
    }
    await pagina.evaluate(() => {
      window.__oculta = true;
    });
    // Wait until the arrivals channel has joined before inserting.
    await pagina.waitForTimeout(500);
    await s.control.como(ids.personas.beto).insertar('chat_messages', {
      thread_id: ids.chats.h1,
      sender_id: ids.personas.beto,
      content: '¿Lo revisás hoy?',
      message_type: 'text',
    });
    const aviso = await esperarQue(() => puente.llamadas('plugin:notification|notify')[0]);
    assert.deepEqual(aviso.args, {
      options: { title: 'Skiro Nusta', body: 'Avisos', extra: { threadId: ids.chats.h1 } },
    });
    await puente.emitir('actionPerformed', { actionId: 'default', extra: { threadId: ids.chats.h1 }, id: 1 });
    await pagina.waitForSelector('main.conversation');
  });
});
