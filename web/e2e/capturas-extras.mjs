// Screenshots of pins, reactions, forwarding and search in both palettes.
// node e2e/capturas-extras.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { LUCIA, abrirChat, entrar, prepararEntorno } from './suite.mjs';

const destino = process.argv[2] ?? fileURLToPath(new URL('../../docs/capturas', import.meta.url));
await mkdir(destino, { recursive: true });
const e = await prepararEntorno();
try {
  for (const tema of ['light-default', 'dark-default']) {
    const ids = await e.control.reiniciar({ demo: true });
    await e.control.insertar('chat_messages', {
      thread_id: ids.chats.equipo,
      sender_id: ids.personas.martin,
      sender_name: 'Martín Gómez',
      message_type: 'text',
      content: '📎 [Nota de voz.wav](#)',
      metadata: { voice_note: true, transcript: 'Recuerden que el vaciado de la losa empieza a las ocho en punto' },
    });
    const nombre = tema.split('-')[0];
    const { p, contexto } = await entrar(e, LUCIA, { tema, viewport: { width: 1360, height: 860 } });
    await abrirChat(p, 'Obra Mirador');
    await p.waitForSelector('.pinned button');
    const losa = p.locator('.messages article.bubble', { hasText: 'vaciado de la losa' }).first();
    await losa.locator('.message-extras button', { hasText: 'Reaccionar' }).click();
    await losa.locator('.reaction-picker').waitFor();
    await p.waitForTimeout(300);
    await p.screenshot({ path: `${destino}/extras-conversacion-${nombre}.png` });
    await losa.locator('.message-extras button', { hasText: 'Reaccionar' }).click();

    const grua = p.locator('.messages article.bubble', { hasText: 'Confirmo la grúa' }).first();
    await grua.locator('.message-extras button', { hasText: 'Reenviar' }).click();
    await grua.locator('.forward-picker label', { hasText: 'Equipo de oficina' }).locator('input').check();
    await grua.locator('.forward-picker label', { hasText: 'Sofía Ramírez' }).locator('input').check();
    await grua.scrollIntoViewIfNeeded();
    await p.waitForTimeout(300);
    await p.screenshot({ path: `${destino}/extras-reenviar-${nombre}.png` });

    await p.click('.sidebar button[aria-label="Buscar mensajes"]');
    await p.fill('.search-modal input[type=search]', 'losa');
    await p.click('.search-modal button[type=submit]');
    await p.waitForSelector('.search-results button');
    await p.waitForTimeout(300);
    await p.screenshot({ path: `${destino}/busqueda-${nombre}.png` });
    await contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await e.cerrar();
}
