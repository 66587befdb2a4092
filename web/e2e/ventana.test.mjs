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
});

describe('where the user looks', () => {
  // Read from the top of a long chat: what the user sends then, a text or a picture, comes into view.
  test('what the user sends is scrolled into view, also when reading older rows', async () => {
    await chatLargo('Sesenta partes', 60);
    const { p } = await ventana(LUCIA, { viewport: { width: 1100, height: 640 } });
    await abrirChat(p, 'Sesenta partes');
    await p.waitForTimeout(800);
    await p.$eval('main.conversation .messages', (el) => {
      el.scrollTop = 0;
    });
    await p.waitForTimeout(300);
    await p.fill('.composer textarea', 'Mando el resumen ahora');
    await p.keyboard.press('Enter');
    await p.waitForSelector('.messages article:has-text("Mando el resumen ahora")');
    await esperarQue(() => entera(p, 'article:last-of-type'), 5000);

    await p.$eval('main.conversation .messages', (el) => {
      el.scrollTop = 0;
    });
    await p.waitForTimeout(300);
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
