// End-to-end: pins, reactions, forwarding and message search against the stand-in in Chromium.
// node --test e2e/extras.test.mjs
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { LUCIA, MARTIN, abrirChat, esperarQue, suiteDeMensajeria } from './suite.mjs';

const e = suiteDeMensajeria();
const { ventana } = e;

const burbuja = (p, texto) => p.locator('.messages article.bubble', { hasText: texto }).first();
const mensajesDe = (chat) => e.control.leer('chat_messages', { thread_id: `eq.${chat}`, order: 'created_at.asc' });
const DIALOGOS = [];

function sinDialogos(p) {
  p.on('dialog', (d) => {
    DIALOGOS.push(d.message());
    d.dismiss().catch(() => {});
  });
}

async function enVista(p, id) {
  return p.evaluate((x) => {
    const el = document.getElementById('message-' + x);
    if (!el) return false;
    const r = el.getBoundingClientRect();
    const caja = el.closest('.messages')?.getBoundingClientRect() ?? { top: 0, bottom: innerHeight };
    return r.bottom > caja.top && r.top < caja.bottom;
  }, id);
}

describe('pins', () => {
  test('three pins at most, the fourth shows the limit toast; a bar button scrolls to its message; unpin', async () => {
    const { p, errores } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    await p.waitForSelector('.pinned button');
    assert.equal(await p.locator('.pinned button').count(), 2);
    await burbuja(p, 'Llegó el camión con el acero').locator(':scope > .actions button', { hasText: 'Fijar' }).click();
    await esperarQue(async () => (await p.locator('.pinned button').count()) === 3, 5000);
    await burbuja(p, 'Subo fotos del encofrado').locator(':scope > .actions button', { hasText: 'Fijar' }).click();
    await p.waitForSelector('.toast:has-text("Ya hay tres mensajes fijados")');
    assert.equal((await e.control.leer('chat_pinned_messages', { thread_id: `eq.${e.ids.chats.obra}` })).length, 3);

    const primero = (await mensajesDe(e.ids.chats.obra)).find((m) => m.content.startsWith('Llegó el camión'));
    await p.evaluate(() => {
      const l = document.querySelector('.messages');
      l.scrollTop = l.scrollHeight;
    });
    await p.locator('.pinned button', { hasText: 'Llegó el camión' }).click();
    await esperarQue(() => enVista(p, primero.id), 5000);

    await burbuja(p, 'Llegó el camión con el acero')
      .locator(':scope > .actions button', { hasText: 'Desfijar' })
      .click();
    await esperarQue(async () => (await p.locator('.pinned button').count()) === 2, 5000);
    assert.deepEqual(errores, []);
  });
});

describe('reactions', () => {
  test('two windows: a reaction rises live in the other, a removal falls, a custom one shows', async () => {
    const lucia = await ventana(LUCIA);
    const martin = await ventana(MARTIN);
    await abrirChat(lucia.p, 'Equipo de oficina');
    await abrirChat(martin.p, 'Equipo de oficina');
    const texto = 'El viernes cerramos a las 15:00';
    const chipsDe = (p) => burbuja(p, texto).locator('.reaction-list button');
    await burbuja(lucia.p, texto).locator('.message-extras button', { hasText: 'Reaccionar' }).click();
    await burbuja(lucia.p, texto).locator('.reaction-picker button', { hasText: '👍' }).click();
    await esperarQue(async () => (await chipsDe(martin.p).allTextContents()).join('|') === '👍 1', 8000);
    assert.equal(await chipsDe(lucia.p).first().getAttribute('class'), 'mine');
    assert.equal(await chipsDe(martin.p).first().getAttribute('class'), null);
    await chipsDe(martin.p).first().click();
    await esperarQue(async () => (await chipsDe(lucia.p).allTextContents()).join('|') === '👍 2', 8000);
    await chipsDe(martin.p).first().click();
    await esperarQue(async () => (await chipsDe(lucia.p).allTextContents()).join('|') === '👍 1', 8000);

    await burbuja(martin.p, texto).locator('.message-extras button', { hasText: 'Reaccionar' }).click();
    await burbuja(martin.p, texto).getByLabel('Otro emoji').fill('🚧 ok');
    await burbuja(martin.p, texto).locator('.reaction-picker button', { hasText: 'Otro emoji' }).click();
    await esperarQue(async () => (await chipsDe(lucia.p).allTextContents()).includes('🚧 ok 1'), 8000);
    assert.deepEqual([...lucia.errores, ...martin.errores], []);
  });
});

describe('forwarding', () => {
  test('a text to two chats: marked copies; after an injected failure a second press leaves one copy per chat', async () => {
    const { p, errores } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const texto = 'Confirmo la grúa para las 7:30.';
    const b = burbuja(p, texto);
    await b.locator('.message-extras button', { hasText: 'Reenviar' }).click();
    await b.locator('.forward-picker label', { hasText: 'Martín Gómez' }).locator('input').check();
    await b.locator('.forward-picker label', { hasText: 'Sofía Ramírez' }).locator('input').check();
    await e.control.fallar({
      servicio: 'backend',
      metodo: 'POST',
      ruta: '/rest/v1/chat_messages',
      estado: 503,
      veces: 2,
    });
    await b.locator('.forward-picker button', { hasText: 'Reenviar ahora' }).click();
    await p.waitForSelector('.toast');
    await e.control.limpiarFallos();
    await b.locator('.forward-picker button', { hasText: 'Reenviar ahora' }).click();
    await b.locator('.forward-picker').waitFor({ state: 'detached' });
    for (const chat of [e.ids.chats['lucia-martin'], e.ids.chats['lucia-sofia']]) {
      const copias = (await mensajesDe(chat)).filter((m) => m.content === texto);
      assert.equal(copias.length, 1);
      assert.equal(copias[0].metadata.forwarded.original_sender_name, 'Martín Gómez');
    }
    await abrirChat(p, 'Martín Gómez');
    await burbuja(p, texto).locator('.message-extras small', { hasText: 'Reenviado' }).waitFor();
    assert.deepEqual(errores, []);
  });

  test('an attachment: each copy has its own completed reference to the same file', async () => {
    const archivo = await e.control.archivo({
      file_name: 'plano.pdf',
      mime_type: 'application/pdf',
      base64: Buffer.from('%PDF-1.4 plano').toString('base64'),
      institution_id: e.ids.empresas.andina,
    });
    const fuente = (
      await e.control.insertar('chat_messages', {
        thread_id: e.ids.chats.obra,
        sender_id: e.ids.personas.lucia,
        sender_name: 'Lucía Fernández',
        message_type: 'text',
        content: '📎 [plano.pdf](#)',
        metadata: { file_name: 'plano.pdf', storage_file_id: archivo.id, provider: 'supabase' },
      })
    )[0];
    const sesion = await e.control.sesion(LUCIA);
    const api = (ruta, op = {}) =>
      fetch(e.inst.apiSkiro + ruta, {
        ...op,
        headers: {
          Authorization: `Bearer ${sesion.access_token}`,
          'Content-Type': 'application/json',
          'x-skiro-institution-id': e.ids.empresas.andina,
        },
      }).then((r) => r.json());
    await api('/storage/families/references', {
      method: 'POST',
      body: JSON.stringify({
        provider: 'supabase',
        source_file_id: archivo.id,
        entity_type: 'chat_message',
        entity_id: fuente.id,
      }),
    });
    const { p, errores } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const b = p.locator(`#message-${fuente.id}`);
    await b.locator('.message-extras button', { hasText: 'Reenviar' }).click();
    await b.locator('.forward-picker label', { hasText: 'Equipo de oficina' }).locator('input').check();
    await b.locator('.forward-picker label', { hasText: 'Martín Gómez' }).locator('input').check();
    await b.locator('.forward-picker button', { hasText: 'Reenviar ahora' }).click();
    await b.locator('.forward-picker').waitFor({ state: 'detached' });
    const refs = [];
    for (const chat of [e.ids.chats.equipo, e.ids.chats['lucia-martin']]) {
      const [copia] = (await mensajesDe(chat)).filter((m) => m.metadata?.forwarded?.from_message_id === fuente.id);
      assert.equal(copia.metadata.uploading, false);
      const r = await api(`/storage/families/references?entity_type=chat_message&entity_id=${copia.id}`);
      assert.deepEqual(
        r.items.map((x) => [x.id, x.status, x.source_file_id]),
        [[copia.metadata.reference_id, 'completed', archivo.id]],
      );
      refs.push(copia.metadata.reference_id);
    }
    assert.notEqual(refs[0], refs[1]);
    assert.deepEqual(errores, []);
  });
});

describe('search', () => {
  test('all chats: a text and a transcript; a hit in a task chat outside the list opens it', async () => {
    const [tarea] = await e.control.insertar('chat_threads', {
      institution_id: e.ids.empresas.andina,
      context_type: 'task',
      context_id: crypto.randomUUID(),
      name: 'Revisar andamios',
      created_by: e.ids.personas.lucia,
    });
    await e.control.insertar('chat_thread_members', { thread_id: tarea.id, user_id: e.ids.personas.lucia });
    const [enTarea] = await e.control.insertar('chat_messages', {
      thread_id: tarea.id,
      sender_id: e.ids.personas.lucia,
      sender_name: 'Lucía Fernández',
      message_type: 'text',
      content: 'Andamio torre norte revisado',
    });
    await e.control.insertar('chat_messages', {
      thread_id: e.ids.chats.equipo,
      sender_id: e.ids.personas.martin,
      sender_name: 'Martín Gómez',
      message_type: 'text',
      content: '📎 [Nota de voz.wav](#)',
      metadata: { voice_note: true, transcript: 'hay que revisar la torre norte mañana' },
    });
    const { p, errores } = await ventana(LUCIA);
    await p.click('.sidebar button[aria-label="Buscar mensajes"]');
    await p.fill('.search-modal input[type=search]', 'torre norte');
    await p.click('.search-modal button[type=submit]');
    await p.waitForSelector('.search-results button');
    const hits = await p.locator('.search-results button').allTextContents();
    assert.equal(hits.length, 2, hits.join('|'));
    assert.ok(
      hits.some((h) => h.startsWith('Revisar andamios') && h.includes('Andamio torre norte revisado')),
      hits.join('|'),
    );
    assert.ok(
      hits.some((h) => h.startsWith('Equipo de oficina') && h.includes('revisar la torre norte')),
      hits.join('|'),
    );
    assert.deepEqual(await p.locator('.search-results mark').allTextContents(), ['torre norte', 'torre norte']);
    await p.locator('.search-results button', { hasText: 'Revisar andamios' }).click();
    await p.waitForSelector(`#message-${enTarea.id}`);
    assert.equal(await p.locator('.search-modal').count(), 0);
    assert.deepEqual(errores, []);
  });

  test('a hit older than the loaded page of a 120-message chat is shown and scrolled to', async () => {
    const base = Date.now() - 120 * 60000;
    const filas = Array.from({ length: 120 }, (_, i) => ({
      thread_id: e.ids.chats.equipo,
      sender_id: e.ids.personas.martin,
      sender_name: 'Martín Gómez',
      message_type: 'text',
      content: i === 3 ? 'El inventario del depósito viejo' : `Relleno ${i}`,
      created_at: new Date(base + i * 60000).toISOString(),
    }));
    const insertadas = await e.control.insertar('chat_messages', filas);
    const viejo = insertadas.find((m) => m.content.startsWith('El inventario del depósito'));
    const { p, errores } = await ventana(LUCIA);
    await abrirChat(p, 'Equipo de oficina');
    assert.equal(await p.locator(`#message-${viejo.id}`).count(), 0);
    await p.click('main.conversation button[aria-label="Buscar mensajes"]');
    assert.equal(await p.locator('.search-modal input[type=checkbox]').isChecked(), false);
    await p.fill('.search-modal input[type=search]', 'depósito viejo');
    await p.click('.search-modal button[type=submit]');
    await p.locator('.search-results button').first().click();
    await p.waitForSelector(`#message-${viejo.id}`);
    await esperarQue(() => enVista(p, viejo.id), 5000);
    assert.deepEqual(errores, []);
  });
});

describe('hostile text and pending rows', () => {
  test('markup in a message is text in the bubble, the pins bar, the forward picker and the search fragment', async () => {
    const hostil = '<img src=x onerror=alert(1)> grúa';
    const [fila] = await e.control.insertar('chat_messages', {
      thread_id: e.ids.chats.equipo,
      sender_id: e.ids.personas.martin,
      sender_name: 'Martín Gómez',
      message_type: 'text',
      content: hostil,
    });
    await e.control.insertar('chat_pinned_messages', {
      thread_id: e.ids.chats.equipo,
      message_id: fila.id,
      pinned_by: e.ids.personas.martin,
    });
    await e.control.actualizar(
      'chat_threads',
      { id: `eq.${e.ids.chats.equipo}` },
      { name: '<b onmouseover=alert(2)>Equipo</b>' },
    );
    const { p, errores } = await ventana(LUCIA);
    sinDialogos(p);
    await abrirChat(p, '<b onmouseover=alert(2)>Equipo</b>');
    assert.equal(await burbuja(p, 'onerror=alert(1)').locator('p').first().textContent(), hostil);
    assert.equal(await p.locator('.pinned button').first().textContent(), hostil);
    await abrirChat(p, 'Obra Mirador');
    const b = burbuja(p, 'Confirmo la grúa');
    await b.locator('.message-extras button', { hasText: 'Reenviar' }).click();
    assert.ok(
      (await b.locator('.forward-picker label').allTextContents()).includes('<b onmouseover=alert(2)>Equipo</b>'),
    );
    await p.click('.sidebar button[aria-label="Buscar mensajes"]');
    await p.fill('.search-modal input[type=search]', 'onerror');
    await p.click('.search-modal button[type=submit]');
    await p.waitForSelector('.search-results button');
    assert.ok((await p.locator('.search-results small').allTextContents()).includes(hostil));
    assert.equal(await p.locator('img[src=x]').count(), 0);
    assert.deepEqual(DIALOGOS, []);
    assert.deepEqual(errores, []);
  });

  test('a pending bubble (backend unreachable) shows no extras', async () => {
    const { p } = await ventana(LUCIA);
    await abrirChat(p, 'Equipo de oficina');
    await e.control.fallar({ servicio: 'backend', ruta: '/rest/v1/chat_messages', cortar: true });
    await p.fill('main.conversation textarea', 'sin red por ahora');
    await p.keyboard.press('Enter');
    const pendiente = p.locator('.messages article.bubble.pending', { hasText: 'sin red por ahora' });
    // Queued in the outbox, not only drawn at the click.
    await pendiente.locator('.pending-note').waitFor({ timeout: 15000 });
    assert.equal(await pendiente.locator('.message-extras').count(), 0);
  });
});
