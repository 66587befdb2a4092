// End-to-end: the window itself. Only the panes scroll, never the document; a chat opens on its
// newest message whole; what the user sends, and a search hit in another chat, land in view.
// node --test e2e/ventana.test.mjs
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { LUCIA, abrirChat, esperarQue, suiteDeMensajeria } from './suite.mjs';

const { imagenObra } = await import(
  fileURLToPath(new URL('../../backend-local/src/archivos-generados.js', import.meta.url))
);
const e = suiteDeMensajeria();
const { ventana } = e;

// Where the document and the frame stand, and whether a row is wholly inside the message pane.
const marco = (p) =>
  p.evaluate(() => {
    const app = document.querySelector('.app').getBoundingClientRect();
    return {
      documento: document.scrollingElement.scrollTop + window.scrollY,
      arriba: Math.round(app.top),
      abajo: Math.round(app.bottom),
      alto: window.innerHeight,
    };
  });
const entera = (p, selector) =>
  p.$eval(
    'main.conversation .messages',
    (lista, sel) => {
      const fila = sel ? lista.querySelector(sel) : [...lista.querySelectorAll('article.bubble')].at(-1);
      if (!fila) return null;
      const a = lista.getBoundingClientRect();
      const b = fila.getBoundingClientRect();
      return b.top >= a.top - 1 && b.bottom <= a.bottom + 1;
    },
    selector,
  );

// The reader scrolls the message pane up to its oldest rows with the wheel.
async function leerArriba(p) {
  const caja = await p.locator('main.conversation .messages').boundingBox();
  await p.mouse.move(caja.x + caja.width / 2, caja.y + caja.height / 2);
  await p.mouse.wheel(0, -20000);
  await esperarQue(() => p.$eval('main.conversation .messages', (el) => el.scrollTop === 0), 5000);
  await p.waitForTimeout(300);
}

// A project chat of Lucía and Martín with n messages of varied length, the newest last.
async function chatLargo(nombre, n) {
  const [chat] = await e.control.insertar('chat_threads', {
    institution_id: e.ids.empresas.andina,
    context_type: 'project',
    context_id: 'group_' + crypto.randomUUID(),
    name: nombre,
    active: true,
    last_message: `Parte ${n}`,
    last_message_at: new Date().toISOString(),
  });
  await e.control.insertar(
    'chat_thread_members',
    [e.ids.personas.lucia, e.ids.personas.martin].map((u) => ({ thread_id: chat.id, user_id: u })),
  );
  const base = Date.now() - 3600_000;
  // dated a second apart: written as the service, since the server dates a client's rows
  const filas = await e.control.insertar(
    'chat_messages',
    Array.from({ length: n }, (_, i) => ({
      thread_id: chat.id,
      sender_id: e.ids.personas.martin,
      sender_name: 'Martín Gómez',
      // Chat commands' notices among them: bubbles whose sender line is hidden.
      message_type: i % 9 === 4 ? 'system' : 'text',
      content:
        i === n - 1
          ? `Parte ${n}\ncierre del día\nrevisar mañana`
          : `Parte ${i + 1}: ${'hormigón y encofrado '.repeat(1 + (i % 5))}`,
      created_at: new Date(base + i * 1000).toISOString(),
    })),
  );
  return { chat, filas };
}

describe('the frame fills the window', () => {
  for (const tema of ['light-default', 'dark-default']) {
    test(`scrolling past the end of a long chat, of the list and of the composer moves no document (${tema})`, async () => {
      await chatLargo('Obra Norte', 60);
      const { p } = await ventana(LUCIA, { tema, viewport: { width: 1200, height: 720 } });
      await abrirChat(p, 'Obra Norte');
      await p.waitForTimeout(800);
      for (const sel of [
        'main.conversation .messages',
        '.sidebar .list',
        'main.conversation .composer',
        'main.conversation > header',
      ]) {
        const caja = await p.locator(sel).boundingBox();
        await p.mouse.move(caja.x + caja.width / 2, caja.y + Math.min(caja.height / 2, 30));
        for (let i = 0; i < 8; i++) {
          await p.mouse.wheel(0, 400);
          await p.waitForTimeout(60);
        }
        await p.waitForTimeout(300);
        assert.deepEqual(await marco(p), { documento: 0, arriba: 0, abajo: 720, alto: 720 }, sel);
      }
      await p.keyboard.press('End');
      await p.waitForTimeout(200);
      assert.deepEqual(await marco(p), { documento: 0, arriba: 0, abajo: 720, alto: 720 });
    });
  }
});

describe('where a chat opens', () => {
  test('a 60-message chat and the demo’s busy group open on their newest bubble, whole', async () => {
    await chatLargo('Sesenta partes', 60);
    const { p } = await ventana(LUCIA, { viewport: { width: 1100, height: 640 } });
    for (const titulo of ['Sesenta partes', 'Obra Mirador']) {
      await abrirChat(p, titulo);
      await p.waitForTimeout(1500);
      assert.equal(await entera(p), true, titulo);
    }
    assert.match(await p.locator('main.conversation .messages article.bubble').last().textContent(), /./);
  });

  // Between two frames a row shrinks (a font swapped in) and the pane's position is clamped, then
  // a row above grows (a picture, a preview) before the clamp's scroll event is delivered.
  test('the newest bubble stays whole while rows above it settle, until the reader scrolls up', async () => {
    await chatLargo('Sesenta partes', 60);
    const { p } = await ventana(LUCIA, { viewport: { width: 1100, height: 640 } });
    await abrirChat(p, 'Sesenta partes');
    await esperarQue(() => entera(p), 5000);
    const asentar = (desde) =>
      p.evaluate((desde) => {
        const lista = document.querySelector('main.conversation .messages');
        const filas = [...lista.querySelectorAll('article.bubble')];
        const texto = filas.at(desde + 3).querySelector('p');
        texto.style.fontSize = '8px';
        void lista.scrollTop;
        const vista = document.createElement('div');
        vista.className = 'asentada';
        vista.style.height = '240px';
        filas.at(desde).append(vista);
      }, desde);
    for (const desde of [-8, -9, -10]) {
      await asentar(desde);
      await p.waitForTimeout(300);
      assert.equal(await entera(p), true, `row ${desde} grew`);
    }
    assert.equal(await p.locator('.messages .asentada').count(), 3);

    // The reader's wheel leaves the end; what settles then moves nothing under the reader.
    const caja = await p.locator('main.conversation .messages').boundingBox();
    await p.mouse.move(caja.x + caja.width / 2, caja.y + caja.height / 2);
    await p.mouse.wheel(0, -900);
    await esperarQue(() => p.$eval('.messages', (el) => el.scrollHeight - el.scrollTop - el.clientHeight > 600), 5000);
    await p.waitForTimeout(300);
    const antes = await p.$eval('.messages', (el) => el.scrollTop);
    await asentar(-2);
    await p.waitForTimeout(300);
    assert.equal(await p.$eval('.messages', (el) => el.scrollTop), antes);
    assert.equal(await entera(p), false);
  });
});

describe('a chat of huge texts', () => {
  // Two texts of 1 MB (one without a space) and one of 10,000 lines, the newest last.
  test('every text is on the page whole and the chat opens on the end of its newest row', async () => {
    const [chat] = await e.control.insertar('chat_threads', {
      institution_id: e.ids.empresas.andina,
      context_type: 'project',
      context_id: 'group_' + crypto.randomUUID(),
      name: 'Actas enteras',
      active: true,
      last_message: 'línea',
      last_message_at: new Date().toISOString(),
    });
    await e.control.insertar(
      'chat_thread_members',
      [e.ids.personas.lucia, e.ids.personas.martin].map((u) => ({ thread_id: chat.id, user_id: u })),
    );
    const textos = [
      'Acta de obra: hormigón y encofrado revisados. '.repeat(23_000),
      'corto',
      'y'.repeat(1 << 20),
      'otro corto',
      Array.from({ length: 10_000 }, (_, i) => `línea ${i + 1}: medición del sector ${i % 40}`).join('\n'),
    ];
    const base = Date.now() - 3600_000;
    const filas = await e.control.como(e.ids.personas.martin).insertar(
      'chat_messages',
      textos.map((content, i) => ({
        thread_id: chat.id,
        sender_id: e.ids.personas.martin,
        sender_name: 'Martín Gómez',
        message_type: 'text',
        content,
        created_at: new Date(base + i * 1000).toISOString(),
      })),
    );
    const { p } = await ventana(LUCIA, { viewport: { width: 1100, height: 640 } });
    await abrirChat(p, 'Actas enteras');
    await p.waitForSelector(`#message-${filas.at(-1).id}`, { timeout: 30_000 });
    const enteros = await p.evaluate(
      (filas) => filas.map((f) => document.querySelector(`#message-${f.id} p`)?.textContent === f.content),
      filas.map((f) => ({ id: f.id, content: f.content })),
    );
    assert.deepEqual(enteros, [true, true, true, true, true]);
    // The end of the newest row is in view, at the bottom of the pane.
    await esperarQue(
      () =>
        p.$eval('main.conversation .messages', (lista) => {
          const a = lista.getBoundingClientRect();
          const b = [...lista.querySelectorAll('article.bubble')].at(-1).getBoundingClientRect();
          return b.bottom <= a.bottom + 1 && b.bottom > a.bottom - 80;
        }),
      10_000,
    );
    // At the top, the oldest text is drawn at its full height.
    await p.$eval('main.conversation .messages', (lista) => {
      lista.scrollTop = 0;
    });
    await p.waitForTimeout(300);
    const primera = await p.$eval(`#message-${filas[0].id} p`, (el) => el.getBoundingClientRect().height);
    assert.ok(primera > 1000, `first text ${primera} px high`);
  });
});

describe('where the user looks', () => {
  // Read from the top of a long chat: what the user sends then, a text or a picture, comes into view.
  test('what the user sends is scrolled into view, also when reading older rows', async () => {
    await chatLargo('Sesenta partes', 60);
    const { p } = await ventana(LUCIA, { viewport: { width: 1100, height: 640 } });
    await abrirChat(p, 'Sesenta partes');
    await p.waitForTimeout(800);
    await leerArriba(p);
    await p.fill('.composer textarea', 'Mando el resumen ahora');
    await p.keyboard.press('Enter');
    await p.waitForSelector('.messages article:has-text("Mando el resumen ahora")');
    await esperarQue(() => entera(p, 'article:last-of-type'), 5000);

    await leerArriba(p);
    const ruta = join(tmpdir(), `foto-${process.pid}.jpg`);
    await writeFile(ruta, imagenObra(900, 1200));
    await p.setInputFiles('.composer input[type=file]', ruta);
    await p.waitForSelector('.messages article.bubble.mine .attachment img', { timeout: 15000 });
    await p.waitForTimeout(1500);
    // The picture's bubble is the last one, and the list stands at its end.
    assert.equal(await p.locator('.messages article.bubble').last().locator('.attachment img').count(), 1);
    assert.equal(
      await p.$eval('main.conversation .messages', (el) => el.scrollHeight - el.scrollTop - el.clientHeight < 2),
      true,
    );
  });

  // The chat's load is slower than the jump's own waits: the jump waits for it.
  test('a search jump into another chat lands on the hit while the chat loads slowly', async () => {
    const { filas } = await chatLargo('Sesenta partes', 60);
    const hit = filas[29];
    await e.control.actualizar('chat_messages', { id: `eq.${hit.id}` }, { content: 'Parte de la grúa torre sur' });
    const { p } = await ventana(LUCIA, { viewport: { width: 1100, height: 640 } });
    await abrirChat(p, 'Martín Gómez');
    await p.click('.sidebar button[aria-label="Buscar mensajes"]');
    await p.fill('.search-modal input[type=search]', 'grúa torre sur');
    await p.click('.search-modal button[type=submit]');
    await p.waitForSelector('.search-results button');
    await e.control.fallar({
      servicio: 'backend',
      metodo: 'GET',
      ruta: '/rest/v1/chat_messages',
      retraso: 900,
      veces: 1,
    });
    await p.locator('.search-results button').first().click();
    await p.waitForSelector('main.conversation h2:has-text("Sesenta partes")');
    await p.waitForSelector(`#message-${hit.id}`, { timeout: 10000 });
    await p.waitForTimeout(2500);
    assert.equal(await entera(p, `#message-${hit.id}`), true);
    assert.equal(await entera(p), false);
  });
});
