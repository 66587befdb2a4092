// Screenshots of tasks in both palettes: the create-task dialog (colleague and e-mail modes side by side),
// cards in several states, the note dialog, My tasks and a task chat with its way back.
// node e2e/capturas-tareas.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { LUCIA, abrirChat, entrar, prepararEntorno } from './suite.mjs';

const destino = process.argv[2] ?? fileURLToPath(new URL('../../docs/capturas', import.meta.url));
await mkdir(destino, { recursive: true });
const e = await prepararEntorno();
const tamano = { width: 1360, height: 860 };

// The dialog with a margin of its backdrop, as PNG bytes.
async function recorte(p, dialogo) {
  const c = await dialogo.boundingBox();
  const m = 28;
  return p.screenshot({ clip: { x: c.x - m, y: c.y - m, width: c.width + 2 * m, height: c.height + 2 * m } });
}

// Several pictures side by side in one PNG, on the page's own background.
async function lado(p, imagenes, ruta) {
  const hoja = await p.context().newPage();
  const fondo = await p.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const html = imagenes.map((b) => `<img src="data:image/png;base64,${b.toString('base64')}">`).join('');
  await hoja.setContent(
    `<body style="margin:0;background:${fondo}"><div id="x" style="display:inline-flex;gap:16px;align-items:flex-start;padding:16px">${html}</div></body>`,
  );
  await hoja.waitForFunction(() => [...document.images].every((i) => i.complete));
  await hoja.locator('#x').screenshot({ path: ruta });
  await hoja.close();
}
try {
  for (const tema of ['light-default', 'dark-default']) {
    const nombre = tema.split('-')[0];
    const ids = await e.control.reiniciar({ demo: true });
    const hace = (min) => new Date(Date.now() - min * 60_000).toISOString();
    // Tasks of the demo, spread over the last hour so their rows sit among the messages.
    const tareas = await e.control.leer('app_tasks', { thread_id: `eq.${ids.chats.obra}` });
    for (const [i, t] of tareas.entries()) {
      await e.control.actualizar('app_tasks', { id: `eq.${t.id}` }, { created_at: hace(40 - i * 6) });
    }
    const { p, contexto } = await entrar(e, LUCIA, { tema, viewport: tamano });
    await abrirChat(p, 'Obra Mirador');
    await p.waitForSelector('.task-actions');
    // The "Tareas" tab: every task row of the chat, one card per state.
    await p.click('main.conversation .filters button:text-is("Tareas")');
    await p.waitForTimeout(400);
    await p.screenshot({ path: `${destino}/tareas-tarjetas-${nombre}.png` });
    await p.click('main.conversation .filters button:text-is("Todo")');

    await p.click('.composer button[title="Crear tarea"]');
    const f = p.locator('form.task-modal');
    await f.locator('input[type=text]').first().fill('Revisar el encofrado del tercer piso');
    await p.waitForTimeout(300);
    await f.locator('select').selectOption({ label: 'Martín Gómez' });
    const colega = await recorte(p, f);
    await f.locator('.task-email-toggle input').check();
    await f.locator('input[type=text]').nth(1).fill('Ana Quispe');
    await f.locator('input[type=email]').fill('ana@geotecnia.example');
    const correo = await recorte(p, f);
    await lado(p, [colega, correo], `${destino}/tareas-nueva-${nombre}.png`);
    await f.locator('button.quiet').click();

    const espera = p.locator('.messages article.bubble:has(p:text-is("Fotos del encofrado")) .task-actions');
    await espera.locator('button:text-is("Rechazar")').click();
    await p.locator('form.task-modal[role=dialog] textarea').fill('Faltan las fotos del lado norte.');
    await p.screenshot({ path: `${destino}/tareas-nota-${nombre}.png` });
    await p.locator('form.task-modal[role=dialog] button.quiet').click();

    await p.click('.rail button[title="Mis tareas"]');
    await p.waitForSelector('.task-modal.my-tasks .file-list button');
    await p.screenshot({ path: `${destino}/tareas-mis-tareas-${nombre}.png` });
    await p.locator('.task-modal.my-tasks button.quiet').click();
    // Start a task from its card, then into its chat: the action's message waits there.
    const grua = p.locator('.messages article.bubble:has(p:text-is("Confirmar horario de la grúa")) .task-actions');
    await grua.locator('button:text-is("Iniciar")').click();
    await grua.locator('.task-status:text-is("En curso")').waitFor();
    await grua.locator('button:text-is("Chat de tarea")').click();
    await p.waitForSelector('main.conversation header button:text-is("← Obra Mirador")');
    await p.waitForSelector('.messages article.system');
    await p.fill('.composer textarea', 'La grúa llega 7:15, dejo el acceso libre.');
    await p.press('.composer textarea', 'Enter');
    await p.waitForSelector('.messages article:has-text("dejo el acceso libre")');
    await p.waitForTimeout(400);
    await p.screenshot({ path: `${destino}/tareas-chat-${nombre}.png` });
    await contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await e.cerrar();
}
