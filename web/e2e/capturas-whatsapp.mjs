// Screenshots of the WhatsApp bridge in both palettes.
// node e2e/capturas-whatsapp.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { LUCIA, abrirChat, entrar, prepararEntorno } from './suite.mjs';

const destino = process.argv[2] ?? fileURLToPath(new URL('../../docs/capturas', import.meta.url));
await mkdir(destino, { recursive: true });
const e = await prepararEntorno();
try {
  for (const tema of ['light-default', 'dark-default']) {
    const ids = await e.control.reiniciar({ demo: true });
    await e.control.borrar('chat_whatsapp_links', { thread_id: `eq.${ids.chats.equipo}` });
    const nombre = tema.split('-')[0];
    const { p, contexto } = await entrar(e, LUCIA, { tema, viewport: { width: 1360, height: 860 } });
    const foto = (n) => p.screenshot({ path: `${destino}/whatsapp-${n}-${nombre}.png` });

    await abrirChat(p, 'Equipo de oficina');
    await p.click('main.conversation button[aria-label="Editar grupo"]');
    const panel = p.locator('.whatsapp-panel');
    await panel.locator('button', { hasText: 'Ligar un grupo de WhatsApp' }).first().click();
    await panel.locator('select').selectOption({ label: 'Proveedores Andina' });
    await panel.scrollIntoViewIfNeeded();
    await foto('panel');
    await panel.locator('.wa-choose button').click();
    await p.waitForSelector('.whatsapp-panel [role=dialog]');
    await foto('confirmacion');
    await p.locator('.whatsapp-panel [role=dialog] button', { hasText: 'Confirmar' }).click();
    await p.locator('.sidebar .thread:has-text("Equipo de oficina") .wa-mark').waitFor({ timeout: 10000 });
    await panel
      .locator('.wa-state small')
      .waitFor({ timeout: 10000 })
      .catch(() => {});
    await foto('conectado');

    await abrirChat(p, 'Obra Mirador');
    await e.control.fallar({
      servicio: 'asistente',
      metodo: 'POST',
      ruta: '/chat/whatsapp/send',
      estado: 200,
      cuerpo: { status: 'queued' },
      veces: 1,
    });
    await p.locator('.wa-toggle input').check();
    await p.fill('main.conversation textarea', 'Mañana llega el cemento a las 9');
    await p.keyboard.press('Enter');
    await p.locator('.messages .wa-result.failed').first().waitFor({ timeout: 10000 });
    await p.locator('.wa-toggle input').check();
    const capataz = p.locator('.messages article.bubble:has(.wa-recognize)').last();
    await capataz.locator('.wa-recognize > button').click();
    await capataz.scrollIntoViewIfNeeded();
    await p.waitForTimeout(300);
    await foto('conversacion');

    const tarea = p.locator('.messages article.bubble', { has: p.locator('.wa-send') }).first();
    await tarea.locator('.wa-send button').first().click();
    await p.waitForSelector('[role=dialog]');
    await foto('envio');
    await contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await e.cerrar();
}
