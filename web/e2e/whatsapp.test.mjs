// End-to-end: the WhatsApp bridge against the stand-in in Chromium.
// node --test e2e/whatsapp.test.mjs
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { LUCIA, MARTIN, abrirChat, esperarQue, suiteDeMensajeria } from './suite.mjs';

const e = suiteDeMensajeria();
const { ventana } = e;

const filaChat = (p, titulo) => p.locator(`.sidebar .thread:has-text("${titulo}")`);
const burbuja = (p, texto) => p.locator('.messages article.bubble', { hasText: texto }).last();
const envios = async () =>
  await e.control.registro({ servicio: 'asistente', metodo: 'POST', ruta: '/chat/whatsapp/send' });
const AVISO =
  '¡Hola! Soy el asistente de Skiro. Este grupo quedó conectado con Skiro Nusta. Lo que escribás acá se verá también en el chat del equipo. Las respuestas y archivos que el equipo decida compartir desde Nusta aparecerán acá. Si necesitás ayuda, mencioname';

async function abrirEditor(p, titulo) {
  await abrirChat(p, titulo);
  await p.click('main.conversation button[aria-label="Editar grupo"]');
  await p.waitForSelector('.whatsapp-panel');
}

describe('links', () => {
  test('list, choose, the notice as given, confirm: the mark appears live in two windows; it follows a change after a sent message; unlink', async () => {
    await e.control.borrar('chat_whatsapp_links', { thread_id: `eq.${e.ids.chats.equipo}` });
    const lucia = await ventana(LUCIA);
    const martin = await ventana(MARTIN);
    assert.equal(await filaChat(lucia.p, 'Equipo de oficina').locator('.wa-mark').count(), 0);
    await abrirEditor(lucia.p, 'Equipo de oficina');
    const panel = lucia.p.locator('.whatsapp-panel');
    assert.equal(await panel.locator('.wa-state').textContent(), 'Sin ligar');
    await panel.locator('button', { hasText: 'Ligar un grupo de WhatsApp' }).first().click();
    await panel.locator('select').selectOption({ label: 'Proveedores Andina' });
    await panel.locator('.wa-choose button').click();
    assert.equal(await lucia.p.locator('.whatsapp-panel blockquote').textContent(), AVISO);
    await lucia.p.locator('.whatsapp-panel [role=dialog] button', { hasText: 'Confirmar' }).click();
    for (const v of [lucia, martin])
      await filaChat(v.p, 'Equipo de oficina').locator('.wa-mark').waitFor({ timeout: 10000 });
    await esperarQue(
      async () => (await panel.locator('.wa-state').textContent()).startsWith('Conectado a WhatsApp'),
      8000,
    );

    // a sent message replaces the list (and its links channel): a later change still shows
    await abrirChat(martin.p, 'Lucía Fernández');
    await martin.p.fill('main.conversation textarea', 'hola');
    await martin.p.keyboard.press('Enter');
    await burbuja(martin.p, 'hola').waitFor();
    await martin.p.waitForTimeout(500);
    await e.control.actualizar('chat_whatsapp_links', { thread_id: `eq.${e.ids.chats.equipo}` }, { status: 'paused' });
    await filaChat(martin.p, 'Equipo de oficina').locator('.wa-mark').waitFor({ state: 'detached', timeout: 10000 });
    await e.control.actualizar('chat_whatsapp_links', { thread_id: `eq.${e.ids.chats.equipo}` }, { status: 'active' });
    await filaChat(martin.p, 'Equipo de oficina').locator('.wa-mark').waitFor({ timeout: 10000 });

    await panel.locator('button', { hasText: 'Desligar' }).click();
    await lucia.p.locator('.whatsapp-panel [role=dialog] button', { hasText: 'Confirmar' }).click();
    await filaChat(lucia.p, 'Equipo de oficina').locator('.wa-mark').waitFor({ state: 'detached', timeout: 10000 });
    assert.deepEqual([...lucia.errores, ...martin.errores], []);
  });

  test('503 and 403 show their texts; a notice that fails leaves the link paused', async () => {
    await e.control.borrar('chat_whatsapp_links', { thread_id: `eq.${e.ids.chats.equipo}` });
    const { p, errores } = await ventana(LUCIA);
    await abrirEditor(p, 'Equipo de oficina');
    const panel = p.locator('.whatsapp-panel');
    await e.control.fallar({
      servicio: 'asistente',
      metodo: 'GET',
      ruta: '/chat/whatsapp/groups',
      estado: 503,
      veces: 1,
    });
    await panel.locator('button', { hasText: 'Ligar un grupo de WhatsApp' }).click();
    await panel.locator('[role=status]', { hasText: 'Todavía no está disponible' }).waitFor();
    assert.equal(await panel.locator('button', { hasText: 'Ligar un grupo' }).count(), 0);

    await abrirEditor(p, 'Obra Mirador');
    await e.control.fallar({
      servicio: 'asistente',
      metodo: 'DELETE',
      ruta: '/chat/whatsapp/links/*',
      estado: 403,
      veces: 1,
    });
    await panel.locator('button', { hasText: 'Desligar' }).click();
    await p.locator('.whatsapp-panel [role=dialog] button', { hasText: 'Confirmar' }).click();
    await panel.locator('[role=status]', { hasText: 'No tenés permiso' }).waitFor();
    assert.equal(await panel.locator('button', { hasText: 'Desligar' }).count(), 1);

    await e.control.asistente({ anuncioFalla: true });
    await abrirEditor(p, 'Equipo de oficina');
    await panel.locator('button', { hasText: 'Ligar un grupo de WhatsApp' }).first().click();
    await panel.locator('select').selectOption({ label: 'Proveedores Andina' });
    await panel.locator('.wa-choose button').click();
    await p.locator('.whatsapp-panel [role=dialog] button', { hasText: 'Confirmar' }).click();
    await panel.locator('.wa-note', { hasText: 'El aviso no llegó al grupo' }).waitFor();
    await esperarQue(async () => (await panel.locator('.wa-state').textContent()).startsWith('En pausa'), 8000);
    assert.deepEqual(errores, []);
  });
});

describe('sending', () => {
  test('switch on → sent mark, switch off; "queued" → failed → retry → sent; paused hides the switch; the outbox never relays', async () => {
    const { p, errores } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const interruptor = p.locator('.wa-toggle input');
    await interruptor.check();
    await p.fill('main.conversation textarea', 'Salimos a las 7');
    await p.keyboard.press('Enter');
    await burbuja(p, 'Salimos a las 7').locator('.wa-result', { hasText: 'Enviado a WhatsApp' }).waitFor();
    assert.equal(await interruptor.isChecked(), false);
    const [envio] = await envios();
    const cuerpo = JSON.parse(envio.cuerpo);
    assert.equal(cuerpo.action, 'message');
    assert.equal(cuerpo.idempotency_key, cuerpo.source_id);

    await e.control.fallar({
      servicio: 'asistente',
      metodo: 'POST',
      ruta: '/chat/whatsapp/send',
      estado: 200,
      cuerpo: { status: 'queued' },
      veces: 1,
    });
    await interruptor.check();
    await p.fill('main.conversation textarea', 'Segundo aviso');
    await p.keyboard.press('Enter');
    const fallida = burbuja(p, 'Segundo aviso').locator('.wa-result.failed');
    await fallida.waitFor();
    await fallida.locator('button', { hasText: 'Reintentar' }).click();
    await burbuja(p, 'Segundo aviso').locator('.wa-result', { hasText: 'Enviado a WhatsApp' }).waitFor();

    await e.control.actualizar('chat_whatsapp_links', { thread_id: `eq.${e.ids.chats.obra}` }, { status: 'paused' });
    await interruptor.waitFor({ state: 'detached', timeout: 10000 });
    const antes = (await envios()).length;
    await p.fill('main.conversation textarea', 'Con el enlace en pausa');
    await p.keyboard.press('Enter');
    await burbuja(p, 'Con el enlace en pausa').waitFor();
    await e.control.actualizar('chat_whatsapp_links', { thread_id: `eq.${e.ids.chats.obra}` }, { status: 'active' });
    await interruptor.waitFor({ timeout: 10000 });
    await interruptor.check();
    await e.control.fallar({ servicio: 'backend', ruta: '/rest/v1/chat_messages', cortar: true });
    await p.fill('main.conversation textarea', 'Sin red');
    await p.keyboard.press('Enter');
    // In the outbox, not only drawn at the click: the row on its way is pending too, and the
    // switch goes off when the send gives up.
    await p
      .locator('.messages article.bubble.pending', { hasText: 'Sin red' })
      .locator('.pending-note')
      .waitFor({ timeout: 15000 });
    assert.equal(await interruptor.isChecked(), false);
    await e.control.limpiarFallos();
    await esperarQue(
      async () => (await e.control.leer('chat_messages', { content: 'eq.Sin red' })).length === 1,
      40000,
    );
    await p.waitForTimeout(500);
    assert.equal((await envios()).length, antes);
    assert.deepEqual(
      errores.filter((x) => !/Failed to fetch|ERR_|net::/.test(x)),
      [],
    );
  });

  test('a task and an own stored file, each through the confirmation, get their marks', async () => {
    const { p, errores } = await ventana(LUCIA);
    // the demo's "Obra Mirador" is a project chat
    const archivo = await e.control.archivo({
      file_name: 'plano.pdf',
      mime_type: 'application/pdf',
      base64: Buffer.from('%PDF-1.4').toString('base64'),
    });
    const referencia = crypto.randomUUID();
    await e.control.insertar('chat_messages', {
      thread_id: e.ids.chats.obra,
      sender_id: e.ids.personas.lucia,
      sender_name: 'Lucía Fernández',
      message_type: 'text',
      content: '📎 [plano.pdf](#)',
      metadata: { file_name: 'plano.pdf', provider: 'supabase', reference_id: referencia, storage_file_id: archivo.id },
    });
    await abrirChat(p, 'Obra Mirador');
    const plano = burbuja(p, 'plano.pdf');
    await plano.locator('.wa-send button').click();
    await p
      .locator('[role=dialog]', { hasText: '¿Mandar este archivo al grupo de WhatsApp?' })
      .locator('button', { hasText: 'Mandar a WhatsApp' })
      .click();
    await plano.locator('.wa-result', { hasText: 'Enviado a WhatsApp' }).waitFor();
    const tarea = p
      .locator('.messages article.bubble', { has: p.locator('.wa-send') })
      .filter({ hasNotText: 'plano.pdf' })
      .first();
    await tarea.locator('.wa-send button').click();
    await p
      .locator('[role=dialog]', { hasText: '¿Mandar esta tarea al grupo de WhatsApp?' })
      .locator('button', { hasText: 'Mandar a WhatsApp' })
      .click();
    await tarea.locator('.wa-result', { hasText: 'Enviado a WhatsApp' }).waitFor();
    const acciones = (await envios()).map((x) => JSON.parse(x.cuerpo).action).sort();
    assert.deepEqual(acciones, ['file', 'task']);
    assert.deepEqual(errores, []);
  });
});

describe('bridged people', () => {
  test('a bridged message shows live with the mark and the WhatsApp name; recognised as Martín, both rows read his name', async () => {
    const { p, errores } = await ventana(LUCIA);
    await abrirChat(p, 'Obra Mirador');
    const capataz = (await e.control.leer('chat_whatsapp_people', { display_name: 'eq.Rubén (capataz)' }))[0];
    await e.control.mensajeWhatsapp(capataz.id, 'Ya llegó el cemento');
    const nueva = burbuja(p, 'Ya llegó el cemento');
    await nueva.waitFor({ timeout: 10000 });
    assert.equal(await nueva.locator('.sender').textContent(), 'Rubén (capataz)');
    assert.equal(await nueva.locator('.wa-mark').count(), 1);
    const bloques = p.locator('.messages article.bubble', { hasText: 'Rubén (capataz)' }).locator('.wa-recognize');
    assert.ok((await bloques.count()) >= 2);

    await e.control.fallar({
      servicio: 'asistente',
      metodo: 'POST',
      ruta: '/chat/whatsapp/links/*',
      estado: 403,
      veces: 1,
    });
    await nueva.locator('.wa-recognize > button').click();
    await nueva.locator('select').selectOption({ label: 'Martín Gómez' });
    await nueva.locator('.wa-recognize-picker button', { hasText: 'Guardar' }).click();
    await nueva.locator('[role=alert]', { hasText: 'No tenés permiso' }).waitFor();
    await nueva.locator('.wa-recognize-picker button', { hasText: 'Guardar' }).click();
    await esperarQue(async () => (await p.locator('.messages .wa-recognize').count()) === 0, 10000);
    const lineas = await p.locator('.messages article.bubble:has(.wa-mark) .sender').allTextContents();
    assert.ok(lineas.filter((x) => x === 'Martín Gómez').length >= 3, lineas.join('|'));
    assert.deepEqual(errores, []);
  });

  test("a client write with someone else's sender_id is refused by the stand-in", async () => {
    const sesion = await e.control.sesion(LUCIA);
    const r = await fetch(`${e.inst.urlBackend}/rest/v1/chat_messages`, {
      method: 'POST',
      headers: {
        apikey: e.inst.claveBackend,
        Authorization: `Bearer ${sesion.access_token}`,
        'Content-Type': 'application/json',
        'x-skiro-institution-id': e.ids.empresas.andina,
      },
      body: JSON.stringify({
        thread_id: e.ids.chats.obra,
        sender_id: e.ids.personas.martin,
        sender_name: 'Martín Gómez',
        message_type: 'text',
        content: 'falso',
      }),
    });
    assert.equal(r.status, 403);
    assert.equal((await e.control.leer('chat_messages', { content: 'eq.falso' })).length, 0);
  });
});
