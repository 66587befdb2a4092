// Screenshots of tasks in both palettes: the create-task dialog (colleague and e-mail modes),
// cards in several states, the note dialog, My tasks and a task chat with its way back.
// node e2e/capturas-tareas.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { LUCIA, abrirChat, entrar, prepararEntorno } from './mensajeria-entorno.mjs';

const destino = process.argv[2] ?? fileURLToPath(new URL('../../docs/capturas', import.meta.url));
await mkdir(destino, { recursive: true });
const e = await prepararEntorno();
const tamano = { width: 1360, height: 860 };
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
    await p.waitForTimeout(400);
    await p.locator('.messages .task-actions').first().scrollIntoViewIfNeeded();
    await p.screenshot({ path: `${destino}/tareas-tarjetas-${nombre}.png` });

    await p.click('.composer button[title="Crear tarea"]');
    const f = p.locator('form.task-modal');
    await f.locator('input[type=text]').first().fill('Revisar el encofrado del tercer piso');
    await p.waitForTimeout(300);
    await f.locator('select').selectOption({ label: 'Martín Gómez' });
    await p.screenshot({ path: `${destino}/tareas-nueva-${nombre}.png` });
    await f.locator('.task-email-toggle input').check();
    await f.locator('input[type=text]').nth(1).fill('Ana Quispe');
    await f.locator('input[type=email]').fill('ana@geotecnia.example');
    await p.screenshot({ path: `${destino}/tareas-nueva-correo-${nombre}.png` });
    await f.locator('button.quiet').click();

    const espera = p.locator('.messages article.bubble:has(p:text-is("Fotos del encofrado")) .task-actions');
    await espera.locator('button:text-is("Rechazar")').click();
    await p.locator('form.task-note textarea').fill('Faltan las fotos del lado norte.');
    await p.screenshot({ path: `${destino}/tareas-nota-${nombre}.png` });
    await p.locator('form.task-note button.quiet').click();

    await p.click('.rail button[title="Mis tareas"]');
    await p.waitForSelector('.task-modal.my-tasks .file-list button');
    await p.screenshot({ path: `${destino}/tareas-mis-tareas-${nombre}.png` });
    await p.locator('.task-modal.my-tasks .file-list button:has-text("Confirmar horario de la grúa")').click();
    await p.waitForSelector('main.conversation header button:text-is("← Obra Mirador")');
    await p.waitForTimeout(400);
    await p.screenshot({ path: `${destino}/tareas-chat-${nombre}.png` });
    await contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await e.cerrar();
}
