// End-to-end: the messaging screens against the stand-in backend in Debian's Chromium.
// node --test e2e/mensajeria.test.mjs
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { LUCIA, MARTIN, abrirChat, esperarQue, reabrirSinRed, suiteDeMensajeria } from './suite.mjs';

const e = suiteDeMensajeria();
const { ventana } = e;

const textos = (p, sel) => p.$$eval(sel, (els) => els.map((x) => x.textContent));
const filaChat = (p, titulo) => p.locator(`.sidebar .thread:has-text("${titulo}")`);
const mensajesDe = (chat) => e.control.leer('chat_messages', { thread_id: `eq.${chat}`, order: 'created_at.asc' });
const insertsDe = async () =>
  (await e.control.registro({ servicio: 'backend', metodo: 'POST', ruta: '/rest/v1/chat_messages' })).filter(
    (x) => x.estado < 300,
  );

describe('chat list', () => {
  test('titles, last messages, times and badges; another user’s message arrives live and raises the badge', async () => {
    const { p, errores } = await ventana(LUCIA);
    await p.waitForSelector('.sidebar .thread:has-text("Martín Gómez") .thread-meta b');
    const titulos = await textos(p, '.sidebar .thread .thread-text b');
    assert.ok(
      titulos.some((t) => t.startsWith('Martín Gómez')),
      titulos.join('|'),
    );
    assert.ok(titulos.some((t) => t.startsWith('Obra Mirador')));
    const martin = filaChat(p, 'Martín Gómez');
    assert.equal(await martin.locator('small').textContent(), '¿Nos vemos el jueves en obra?');
    assert.match(await martin.locator('.thread-meta time').textContent(), /^\d\d:\d\d$/);
    const antes = Number((await martin.locator('.thread-meta b').textContent()) || 0);
    await e.control.mensajeDe({
      thread_id: e.ids.chats['lucia-martin'],
      sender_id: e.ids.personas.martin,
      content: 'Llego 10 minutos tarde',
    });
    await esperarQue(async () => (await martin.locator('small').textContent()) === 'Llego 10 minutos tarde', 8000);
    await esperarQue(
      async () =>
        Number(
          await martin
            .locator('.thread-meta b')
            .textContent()
            .catch(() => '0'),
        ) ===
        antes + 1,
      8000,
    );
    assert.deepEqual(errores, []);
  });

  test('opening marks read: one read-state upsert, badge gone; mark as unread closes and shows 1', async () => {
    const { p } = await ventana(LUCIA);
    const martin = filaChat(p, 'Martín Gómez');
    await martin.locator('.thread-meta b').waitFor();
    await abrirChat(p, 'Martín Gómez');
    await esperarQue(async () => (await martin.locator('.thread-meta b').count()) === 0, 5000);
    await esperarQue(
      async () =>
        (await e.control.registro({ servicio: 'backend', ruta: '/rest/v1/chat_read_state' })).some(
          (x) => x.metodo === 'POST' && x.estado < 300,
        ),
      5000,
    );
    await p.click('main.conversation header button:has-text("Marcar como no leído")');
    await p.waitForSelector('main.conversation', { state: 'detached' });
    assert.equal(await martin.locator('.thread-meta b').textContent(), '1');
  });
});

describe('a long chat list', () => {
  // 600 more project chats for Lucía, all older than the demo's.
  async function sembrarMuchos(n = 600) {
    const hace = Date.parse('2025-01-01T00:00:00Z');
    const chats = Array.from({ length: n }, (_, i) => ({
      id: crypto.randomUUID(),
      institution_id: e.ids.empresas.andina,
      context_type: 'project',
      context_id: 'group_' + crypto.randomUUID(),
      name: `Frente ${String(i).padStart(3, '0')}`,
      active: true,
      last_message: `Parte diario ${i}`,
      last_message_at: new Date(hace - i * 60000).toISOString(),
      created_by: e.ids.personas.lucia,
    }));
    await e.control.insertar('chat_threads', chats);
    await e.control.insertar(
      'chat_thread_members',
      chats.map((c) => ({ thread_id: c.id, user_id: e.ids.personas.lucia })),
    );
  }
  const filasEnPagina = (p) => p.locator('.sidebar .list .thread').count();

  test('only the rows in view are in the page; scrolling and the search reach the last one, which opens', async () => {
    await sembrarMuchos();
    const { p, errores } = await ventana(LUCIA);
    await p.waitForSelector('.sidebar .thread:has-text("Frente 000")');
    const dibujadas = await filasEnPagina(p);
    assert.ok(dibujadas > 5 && dibujadas < 60, `${dibujadas} rows in the page`);
    // the scroll height still stands for every chat
    const alto = await p.$eval('.sidebar .list', (l) => l.scrollHeight);
    assert.ok(alto > 600 * 50, `scroll height ${alto}`);
    await p.$eval('.sidebar .list', (l) => {
      l.scrollTop = l.scrollHeight;
    });
    await p.waitForSelector('.sidebar .thread:has-text("Frente 599")');
    assert.equal(await filaChat(p, 'Frente 000').count(), 0);
    assert.ok((await filasEnPagina(p)) < 60);
    await p.$eval('.sidebar .list', (l) => {
      l.scrollTop = 0;
    });
    await p.fill('.sidebar input[type=search]', 'Frente 598');
    assert.equal(await filasEnPagina(p), 1);
    await filaChat(p, 'Frente 598').click();
    await p.waitForSelector('main.conversation h2:text-is("Frente 598")');
    assert.deepEqual(errores, []);
  });

  test('Tab walks the rows past the drawn ones, and the focused row stays when scrolled away', async () => {
    await sembrarMuchos(120);
    const { p } = await ventana(LUCIA);
    await p.waitForSelector('.sidebar .thread:has-text("Frente 000")');
    const dibujadas = await filasEnPagina(p);
    await p.focus('.sidebar .list .thread');
    const enfocado = () => p.evaluate(() => document.activeElement?.querySelector('.thread-text b')?.textContent ?? '');
    const vistos = [await enfocado()];
    for (let i = 0; i < dibujadas + 10; i++) {
      await p.keyboard.press('Tab');
      vistos.push(await enfocado());
    }
    // every Tab landed on the next chat row, beyond those first drawn
    assert.equal(new Set(vistos).size, vistos.length, vistos.join('|'));
    assert.ok(
      vistos.every((t) => t !== ''),
      vistos.join('|'),
    );
    const ultimo = vistos.at(-1);
    await p.$eval('.sidebar .list', (l) => {
      l.scrollTop = 0;
    });
    await p.waitForTimeout(200);
    assert.equal(await enfocado(), ultimo);
    await p.keyboard.press('Enter');
    await p.waitForSelector('main.conversation h2');
    assert.equal(await p.textContent('main.conversation h2'), ultimo.split(' · ')[0]);
  });
});

describe('notices and offline start', () => {
  test('a notice of another member leaving keeps the chat open; archiving it closes it', async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    await esperarQue(
      async () =>
        (await e.control.avisarUsuario(e.ids.personas.lucia, { tipo: 'miembro_sacado', thread_id: e.ids.chats.obra })) >
        0,
      5000,
    );
    await p.waitForTimeout(500);
    assert.equal(await p.locator('main.conversation').count(), 1);
    await e.control.avisarUsuario(e.ids.personas.lucia, { tipo: 'chat_archivado', thread_id: e.ids.chats.obra });
    await p.waitForSelector('main.conversation', { state: 'detached', timeout: 5000 });
  });

  test('with the backend unreachable at start, the cached chats show under the offline banner', async () => {
    const v = await ventana(LUCIA);
    await abrirChat(v.p, 'Obra Mirador');
    const otra = await reabrirSinRed(e, v, e.ids.personas.lucia);
    assert.ok((await otra.locator('.sidebar .thread').count()) >= 4);
    await otra.click('.sidebar .thread:has-text("Obra Mirador")');
    await otra.waitForSelector('main.conversation .messages article:has-text("Confirmo la grúa")', { timeout: 10000 });
  });
});

describe('conversation', () => {
  test('typing in a second window shows and clears, and the message pane never moves for it', async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const otro = await ventana(MARTIN);
    await abrirChat(otro.p, 'Obra Mirador');
    await otro.p.waitForTimeout(300);
    const altoPanel = () =>
      p.locator('main.conversation .messages').evaluate((el) => el.getBoundingClientRect().height);
    const antes = await altoPanel();
    await otro.p.type('.composer textarea', 'hola');
    await p.waitForSelector('.typing:has-text("Martín Gómez está escribiendo...")', { timeout: 5000 });
    assert.equal(await altoPanel(), antes);
    await p.waitForSelector('.typing', { state: 'detached', timeout: 5000 });
    assert.equal(await altoPanel(), antes);
  });

  test('load more puts the older rows in front', async () => {
    const [chat] = await e.control.insertar('chat_threads', {
      institution_id: e.ids.empresas.andina,
      context_type: 'project',
      context_id: 'group_' + crypto.randomUUID(),
      name: 'Historial largo',
      active: true,
      last_message: 'Mensaje viejo 60',
      last_message_at: new Date().toISOString(),
    });
    await e.control.insertar(
      'chat_thread_members',
      [e.ids.personas.lucia, e.ids.personas.martin].map((u) => ({ thread_id: chat.id, user_id: u })),
    );
    const base = Date.now() - 3600_000;
    // a history dated in the past: written as the service, since the server dates a client's rows
    await e.control.insertar(
      'chat_messages',
      Array.from({ length: 60 }, (_, i) => ({
        thread_id: chat.id,
        sender_id: e.ids.personas.martin,
        sender_name: 'Martín Gómez',
        message_type: 'text',
        content: `Mensaje viejo ${i + 1}`,
        created_at: new Date(base + i * 1000).toISOString(),
      })),
    );
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Historial largo');
    assert.equal(await p.locator('.messages article').count(), 50);
    assert.equal(await p.locator('.messages article p').first().textContent(), 'Mensaje viejo 11');
    await p.click('button.load-more');
    await esperarQue(async () => (await p.locator('.messages article').count()) === 60, 5000);
    assert.equal(await p.locator('.messages article p').first().textContent(), 'Mensaje viejo 1');
  });

  // Rows, fonts and the features' pieces settle after the first paint; the newest row must
  // still end inside the list then, online and from the cache with the backend cut.
  test('a long chat opens on its newest message, whole, also offline from the cache', async () => {
    const chat = e.ids.chats['lucia-martin'];
    const base = Date.now() - 60_000;
    const ultimo = 'Última del día 🎉\nrevisá el plano antes de las 8\ny avisame';
    // dated a second apart: written as the service, since the server dates a client's rows
    await e.control.insertar(
      'chat_messages',
      Array.from({ length: 55 }, (_, i) => ({
        thread_id: chat,
        sender_id: e.ids.personas.martin,
        sender_name: 'Martín Gómez',
        message_type: 'text',
        content: i === 54 ? ultimo : `Aviso ${i + 1}: ${'medidas y materiales '.repeat(1 + (i % 4))}`,
        created_at: new Date(base + i * 1000).toISOString(),
      })),
    );
    const ultimaEntera = (pagina) =>
      pagina.$eval('main.conversation .messages', (el) => {
        const filas = el.querySelectorAll('article.bubble');
        const u = filas[filas.length - 1];
        const a = el.getBoundingClientRect();
        const b = u.getBoundingClientRect();
        return { texto: u.querySelector('p')?.textContent, entera: b.top >= a.top - 1 && b.bottom <= a.bottom + 1 };
      });
    const v = await ventana(LUCIA, { viewport: { width: 1100, height: 640 } });
    await abrirChat(v.p, 'Martín Gómez');
    await v.p.waitForTimeout(1500);
    assert.deepEqual(await ultimaEntera(v.p), { texto: ultimo, entera: true });

    const otra = await reabrirSinRed(e, v, e.ids.personas.lucia);
    // The partner's name comes from the cache too, not the "Chat" fallback.
    await otra.waitForSelector('.sidebar .thread:has-text("Martín Gómez")', { timeout: 5000 });
    await otra.click('.sidebar .thread:has-text("Martín Gómez")');
    await otra.waitForSelector('main.conversation h2:has-text("Martín Gómez")', { timeout: 10000 });
    await otra.waitForSelector('main.conversation .messages article', { timeout: 10000 });
    await otra.waitForTimeout(1500);
    assert.deepEqual(await ultimaEntera(otra), { texto: ultimo, entera: true });
  });

  test('Enter sends, Shift+Enter breaks the line; reply, edit and delete', async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Sofía Ramírez');
    const caja = p.locator('.composer textarea');
    assert.equal(await p.locator('.composer button.send').isDisabled(), true);
    await caja.fill('   ');
    assert.equal(await p.locator('.composer button.send').isDisabled(), true);
    await caja.fill('');
    await caja.type('Primera línea');
    await caja.press('Shift+Enter');
    await caja.type('segunda');
    await caja.press('Enter');
    // The text shows at once, on its way; then as the stored row.
    await p.waitForSelector('.messages article.mine p:has-text("Primera línea")');
    assert.equal(await caja.inputValue(), '');
    await p.waitForSelector('.messages article.mine:not(.pending) p:has-text("Primera línea")');
    assert.equal(
      await p.locator('.messages article.mine p:has-text("Primera línea")').textContent(),
      'Primera línea\nsegunda',
    );
    const guardados = await mensajesDe(e.ids.chats['lucia-sofia']);
    assert.equal(guardados.filter((m) => m.content === 'Primera línea\nsegunda').length, 1);

    // reply to Sofía's first message
    const suya = p.locator('.messages article:has-text("presupuesto actualizado")');
    await suya.locator('.actions button:text-is("Responder")').click();
    await p.waitForSelector('.composer .reply:has-text("Respondés a Sofía Ramírez")');
    await caja.type('Ya lo vi, gracias');
    await caja.press('Enter');
    const respuesta = p.locator('.messages article.mine:has-text("Ya lo vi, gracias")');
    await respuesta.waitFor();
    assert.match(await respuesta.locator('blockquote').textContent(), /presupuesto actualizado/);
    assert.equal(await p.locator('.composer .reply').count(), 0);

    // edit
    await respuesta.locator('.actions button:text-is("Editar")').click();
    const dialogo = p.locator('form.task-modal[role=dialog]');
    await dialogo.locator('textarea').fill('  ');
    assert.equal(await dialogo.locator('button[type=submit]').isDisabled(), true);
    await dialogo.locator('textarea').fill('Ya lo revisé, gracias');
    await dialogo.locator('button[type=submit]').click();
    await p.waitForSelector('.messages article.mine p:text-is("Ya lo revisé, gracias")');
    const editado = (await mensajesDe(e.ids.chats['lucia-sofia'])).find((m) => m.content === 'Ya lo revisé, gracias');
    assert.equal(editado.metadata.edited, true);
    assert.ok(editado.metadata.reply_to);

    // delete
    await p
      .locator('.messages article.mine:has-text("Ya lo revisé")')
      .locator('.actions button:text-is("Eliminar")')
      .click();
    await p.click('form.task-modal button[type=submit]');
    await p.waitForSelector('.messages article.mine:has-text("Ya lo revisé")', { state: 'detached' });
    assert.equal(
      (await mensajesDe(e.ids.chats['lucia-sofia'])).some((m) => m.id === editado.id),
      false,
    );
  });

  test('the sender’s text shows while the backend still holds its insert', async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Sofía Ramírez');
    await e.control.fallar({ servicio: 'backend', tabla: 'chat_messages', op: 'insert', retraso: 4000, veces: 1 });
    const caja = p.locator('.composer textarea');
    await caja.fill('Antes de la respuesta');
    await caja.press('Enter');
    await p.waitForSelector('.messages article.mine.pending:has-text("Antes de la respuesta")', { timeout: 3000 });
    const insercion = (
      await e.control.registro({ servicio: 'backend', metodo: 'POST', ruta: '/rest/v1/chat_messages' })
    ).filter((x) => x.cuerpo.includes('Antes de la respuesta'));
    assert.ok(
      insercion.every((x) => !x.estado),
      'the insert had already been answered',
    );
    await p.waitForSelector('.messages article.mine:not(.pending):has-text("Antes de la respuesta")', {
      timeout: 15000,
    });
  });

  test('a text on its way stays in its chat when the sender opens another chat and comes back before the answer', async () => {
    const { p, errores } = await ventana(LUCIA);
    await abrirChat(p, 'Sofía Ramírez');
    await e.control.fallar({ servicio: 'backend', tabla: 'chat_messages', op: 'insert', retraso: 8000, veces: 1 });
    const caja = p.locator('.composer textarea');
    await caja.fill('Mientras tanto');
    await caja.press('Enter');
    const enCamino = '.messages article.mine.pending:has-text("Mientras tanto")';
    await p.waitForSelector(enCamino, { timeout: 3000 });
    await abrirChat(p, 'Obra Mirador');
    await p.waitForSelector(enCamino, { state: 'detached', timeout: 3000 });
    await abrirChat(p, 'Sofía Ramírez');
    await p.waitForSelector(enCamino, { timeout: 3000 });
    const respondido = async () =>
      (await e.control.registro({ servicio: 'backend', metodo: 'POST', ruta: '/rest/v1/chat_messages' })).some(
        (x) => x.cuerpo.includes('Mientras tanto') && x.estado,
      );
    assert.equal(await respondido(), false, 'the insert had already been answered');
    await p.waitForSelector('.messages article.mine:not(.pending):has-text("Mientras tanto")', { timeout: 15000 });
    assert.equal(await p.locator('.messages article:has-text("Mientras tanto")').count(), 1);
    assert.equal(
      (await mensajesDe(e.ids.chats['lucia-sofia'])).filter((m) => m.content === 'Mientras tanto').length,
      1,
    );
    assert.deepEqual(errores, []);
  });

  test('a send refused by the server keeps the text as a refused bubble; its retry stores one row', async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Sofía Ramírez');
    await e.control.fallar({
      servicio: 'backend',
      tabla: 'chat_messages',
      op: 'insert',
      estado: 500,
      codigo: 'XX000',
      mensaje: 'boom',
      veces: 1,
    });
    const caja = p.locator('.composer textarea');
    await caja.fill('Segundo intento');
    await caja.press('Enter');
    await p.waitForSelector('.toast:has-text("Algo salió mal")');
    const rechazado = p.locator('.messages article.rejected:has-text("Segundo intento")');
    await rechazado.waitFor();
    assert.equal(await caja.inputValue(), '');
    // the notice leaves the send button free
    const [aviso, enviar] = [await p.locator('.toast').boundingBox(), await p.locator('.composer .send').boundingBox()];
    const cruza =
      aviso.x < enviar.x + enviar.width &&
      enviar.x < aviso.x + aviso.width &&
      aviso.y < enviar.y + enviar.height &&
      enviar.y < aviso.y + aviso.height;
    assert.ok(!cruza, `notice ${JSON.stringify(aviso)} over the send button ${JSON.stringify(enviar)}`);
    await rechazado.locator('.actions button:text-is("Reintentar")').click();
    await p.waitForSelector('.messages article.mine:not(.rejected):not(.pending):has-text("Segundo intento")', {
      timeout: 30000,
    });
    const filas = (await mensajesDe(e.ids.chats['lucia-sofia'])).filter((m) => m.content === 'Segundo intento');
    assert.equal(filas.length, 1);
    const intentos = await e.control.registro({ servicio: 'backend', metodo: 'POST', ruta: '/rest/v1/chat_messages' });
    assert.equal(intentos.length, 2);
    assert.equal(
      new Set(intentos.map((x) => JSON.parse(x.cuerpo).id)).size,
      1,
      'both attempts carry the same client id',
    );
  });

  test('chat commands and the assistant', async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const caja = p.locator('.composer textarea');
    await caja.fill('/celebrar');
    await caja.press('Enter');
    await p.waitForSelector('article.effect-celebrate:has-text("Lucía Fernández celebró 🎉")');
    await caja.fill('/up Buen avance');
    await caja.press('Enter');
    await p.waitForSelector('article.effect-up:has-text("Buen avance")');
    await caja.fill('/nudge @mar');
    await p.click('.mention-list button:text-is("Martín Gómez")');
    assert.equal(await caja.inputValue(), '/nudge @Martín Gómez ');
    await caja.type('revisá la grúa');
    await caja.press('Enter');
    await p.waitForSelector('article:has-text("pidió la atención de Martín Gómez")');
    const sistema = (await mensajesDe(e.ids.chats.obra)).filter((m) => m.message_type === 'system');
    assert.deepEqual(
      sistema.map((m) => m.metadata.action),
      ['celebrate', 'up', 'nudge'],
    );
    assert.equal(sistema[2].metadata.nudge_message, 'revisá la grúa');
    const cuantos = (await mensajesDe(e.ids.chats.obra)).length;
    await caja.fill('/ask ¿cuándo se vacía la losa?');
    await caja.press('Enter');
    // The answer row lives only until the next reload, and the realtime echoes of the commands
    // above may reload the page right after it shows: read it the moment it is there.
    const respuesta = await p.waitForFunction(() => document.querySelector('article.assistant p')?.textContent || null);
    assert.ok((await respuesta.jsonValue()).includes('Obra Mirador'));
    assert.equal((await mensajesDe(e.ids.chats.obra)).length, cuantos);
    // Only the listed commands are commands: anything else that starts with "/" is a text.
    await caja.fill('/bailar');
    await caja.press('Enter');
    await p.waitForSelector('.messages article.mine:not(.pending) p:text-is("/bailar")');
    assert.equal(await caja.inputValue(), '');
    assert.equal(
      (await mensajesDe(e.ids.chats.obra)).filter((m) => m.content === '/bailar' && m.message_type === 'text').length,
      1,
    );
  });
});

describe('offline and outbox', () => {
  test('two texts written offline wait as pending rows and leave once, in order', async () => {
    const { p, contexto, puente } = await ventana(LUCIA);
    await abrirChat(p, 'Equipo de oficina');
    await contexto.setOffline(true);
    const caja = p.locator('.composer textarea');
    for (const t of ['Sin red uno', 'Sin red dos']) {
      await caja.fill(t);
      await caja.press('Enter');
      // queued: the pending note shows (a text still on its way has none)
      await p.waitForSelector(`article.pending:has-text("${t}") .pending-note`);
    }
    await p.waitForSelector('.offline-banner');
    const enCache = JSON.parse(puente.caches.get(e.ids.personas.lucia));
    assert.deepEqual(
      enCache.queue.map((x) => x.content),
      ['Sin red uno', 'Sin red dos'],
    );
    await contexto.setOffline(false);
    await esperarQue(async () => (await p.locator('article.pending').count()) === 0, 15000);
    await p.waitForSelector('.offline-banner', { state: 'detached', timeout: 15000 });
    const guardados = (await mensajesDe(e.ids.chats.equipo)).filter((m) => m.content.startsWith('Sin red'));
    assert.deepEqual(
      guardados.map((m) => m.content),
      ['Sin red uno', 'Sin red dos'],
    );
    assert.equal((await insertsDe()).length, 2);
  });

  test('a refused queued text shows as rejected; retry sends it', async () => {
    const { p, contexto } = await ventana(LUCIA);
    await abrirChat(p, 'Equipo de oficina');
    await contexto.setOffline(true);
    const caja = p.locator('.composer textarea');
    await caja.fill('Texto rechazado');
    await caja.press('Enter');
    await p.waitForSelector('article.pending .pending-note');
    await e.control.fallar({
      servicio: 'backend',
      tabla: 'chat_messages',
      op: 'insert',
      estado: 409,
      codigo: '23503',
      mensaje: 'fk',
      veces: 1,
    });
    await contexto.setOffline(false);
    const rechazada = p.locator('article.rejected:has-text("Texto rechazado")');
    await rechazada.waitFor({ timeout: 15000 });
    await p.waitForSelector('.toast:has-text("Un mensaje pendiente fue rechazado")');
    await rechazada.locator('button:text-is("Reintentar")').click();
    await esperarQue(
      async () => (await mensajesDe(e.ids.chats.equipo)).some((m) => m.content === 'Texto rechazado'),
      20000,
    );
    await p.waitForSelector('article.rejected', { state: 'detached', timeout: 5000 });
  });

  test('a text queued before its writer was removed from the chat is refused by the row rules and shows as rejected', async () => {
    const { p, contexto, puente } = await ventana(LUCIA);
    await abrirChat(p, 'Equipo de oficina');
    await contexto.setOffline(true);
    const caja = p.locator('.composer textarea');
    await caja.fill('Escrito antes de salir');
    await caja.press('Enter');
    // in the outbox (the pending note), not only drawn at the press
    await p.waitForSelector('article.pending:has-text("Escrito antes de salir") .pending-note');
    // the removal's private notice would close the chat at once; here the network loses it, so the
    // outbox meets the refusal while the chat is still open
    await e.control.fallar({ servicio: 'backend', metodo: 'WS', ruta: '/realtime/v1/websocket' });
    await e.control.realtime({ cortar: true });
    // a member removes Lucía with his own session, as the group editor does
    await e.control
      .como(e.ids.personas.martin)
      .borrar('chat_thread_members', { thread_id: `eq.${e.ids.chats.equipo}`, user_id: `eq.${e.ids.personas.lucia}` });
    // the refused bubble lives until the chat list learns that the chat is gone: record every one that shows
    await p.evaluate(() => {
      window.__rechazadas = [];
      new MutationObserver(() => {
        for (const a of document.querySelectorAll('article.rejected')) {
          const boton = [...a.querySelectorAll('button')].some((b) => b.textContent === 'Reintentar');
          window.__rechazadas.push({ texto: a.textContent, boton });
        }
      }).observe(document.body, { subtree: true, childList: true });
    });
    // the chat list learns of the removal a little later than the outbox runs, as on a slow network
    await e.control.fallar({
      servicio: 'backend',
      tabla: 'chat_thread_members',
      op: 'select',
      retraso: 2500,
      veces: 6,
    });
    await contexto.setOffline(false);
    const vistas = await esperarQue(
      () => p.evaluate(() => (window.__rechazadas.length ? window.__rechazadas : null)),
      15000,
    );
    assert.ok(
      vistas.some((v) => v.texto.includes('Escrito antes de salir') && v.boton),
      JSON.stringify(vistas),
    );
    await p.waitForSelector('.toast:has-text("Un mensaje pendiente fue rechazado")');
    const [refusal] = (
      await e.control.registro({ servicio: 'backend', metodo: 'POST', ruta: '/rest/v1/chat_messages' })
    ).filter((x) => x.estado >= 400);
    assert.equal(refusal.estado, 403);
    assert.equal(
      (await mensajesDe(e.ids.chats.equipo)).some((m) => m.content === 'Escrito antes de salir'),
      false,
    );
    // the chat has left Lucía's memberships: its row, its queue and its refused text go with it
    await filaChat(p, 'Equipo de oficina').waitFor({ state: 'detached', timeout: 15000 });
    await esperarQue(() => {
      const c = JSON.parse(puente.caches.get(e.ids.personas.lucia) ?? '{}');
      return c.rejected && c.rejected.length === 0 && c.queue.length === 0;
    }, 10000);
  });
});
