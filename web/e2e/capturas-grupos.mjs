// Screenshots of the new-chat screen, the group editor and an archived chat, in both palettes.
// node e2e/capturas-grupos.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { LUCIA, abrirChat, entrar, prepararEntorno } from './suite.mjs';

const destino = process.argv[2] ?? fileURLToPath(new URL('../../docs/capturas', import.meta.url));
await mkdir(destino, { recursive: true });
const e = await prepararEntorno();
try {
  for (const tema of ['light-default', 'dark-default']) {
    await e.control.reiniciar({ demo: true });
    const nombre = tema.split('-')[0];
    const { p, contexto } = await entrar(e, LUCIA, { tema, viewport: { width: 1360, height: 860 } });

    // new chat: a name typed, a client chosen, a hit of the platform search
    await p.click('.rail button[title="Nuevo chat"]');
    await p.waitForSelector('main.panel .person-list label');
    await p.fill('main.panel input[type=text]', 'Entrega de llaves');
    await p.fill('main.panel input[type=text] >> nth=1', 'Recorrido final con el cliente');
    await p.selectOption('main.panel select', { label: 'Hotel Mirador del Valle' });
    await p.fill('input[aria-label="Buscar en toda la plataforma"]', 'Cam');
    await p.locator('.person-list label', { hasText: 'Camila Rojas' }).waitFor();
    await p.locator('.person-list label', { hasText: 'Sofía Ramírez' }).locator('input').check();
    await p.locator('.person-list label', { hasText: 'Camila Rojas' }).locator('input').check();
    await p.waitForTimeout(300);
    await p.screenshot({ path: `${destino}/grupos-nuevo-${nombre}.png` });

    // the editor of a project chat
    await p.click('main.panel header button');
    await abrirChat(p, 'Obra Mirador');
    await p.click('main.conversation header button[title="Editar grupo"]');
    await p.waitForSelector('main.panel .groups-actions button:not([disabled])');
    await p.waitForTimeout(300);
    await p.screenshot({ path: `${destino}/grupos-editor-${nombre}.png` });

    // an archived chat with its reopen button
    await p.click('main.panel header button');
    await p.locator('.sidebar label', { hasText: 'Mostrar archivados' }).locator('input').check();
    await abrirChat(p, 'Licitación 2025');
    await p.waitForSelector('main.conversation header button:has-text("Reabrir")');
    await p.waitForTimeout(300);
    await p.screenshot({ path: `${destino}/grupos-archivado-${nombre}.png` });
    await contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await e.cerrar();
}
