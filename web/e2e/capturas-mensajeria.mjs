// Screenshots of the chat list, a busy conversation, the edit dialog and an offline start in
// both palettes.
// node e2e/capturas-mensajeria.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { LUCIA, MARTIN, abrirChat, entrar, prepararEntorno, reabrirSinRed } from './suite.mjs';

const destino = process.argv[2] ?? fileURLToPath(new URL('../../docs/capturas', import.meta.url));
await mkdir(destino, { recursive: true });
const e = await prepararEntorno();
try {
  for (const tema of ['light-default', 'dark-default']) {
    const ids = await e.control.reiniciar({ demo: true });
    const obra = ids.chats.obra;
    const p = ids.personas;
    const hace = (min) => new Date(Date.now() - min * 60_000).toISOString();
    const fila = (de, nombre, content, min, metadata = null, message_type = 'text') => ({
      thread_id: obra,
      sender_id: de,
      sender_name: nombre,
      message_type,
      content,
      metadata,
      created_at: hace(min),
    });
    // a history dated minutes apart: written as the service, since the server dates a client's rows
    const filas = [
      fila(p.sofia, 'Sofía Ramírez', 'Adjunto el cronograma revisado: el vaciado pasa al martes si llueve.', 9),
      fila(p.lucia, 'Lucía Fernández', 'Perfecto. @Diego Herrera ¿podés confirmar con el proveedor del hormigón?', 7, {
        reply_to: {
          message_id: 'x',
          sender_name: 'Sofía Ramírez',
          content: 'Adjunto el cronograma revisado: el vaciado pasa al martes si llueve.',
          message_type: 'text',
        },
      }),
      fila(p.diego, 'Diego Herrera', 'Confirmado para las 7:30, dos mixers 🚛🚛', 5),
      fila(p.lucia, 'Lucía Fernández', 'Lucía Fernández celebró 🎉', 4, { action: 'celebrate' }, 'system'),
      fila(
        p.martin,
        'Martín Gómez',
        'Martín Gómez 👍\nExcelente coordinación, equipo',
        2,
        { action: 'up', up_message: 'Excelente coordinación, equipo' },
        'system',
      ),
      fila(p.lucia, 'Lucía Fernández', 'Mañana reviso el encofrado antes de las 7.', 1),
    ];
    for (const f of filas) await e.control.insertar('chat_messages', f);
    await e.control
      .como(p.martin)
      .actualizar('chat_read_state', { thread_id: `eq.${obra}`, user_id: `eq.${p.martin}` }, { last_read_at: hace(0) });
    await e.control
      .como(p.lucia)
      .actualizar(
        'chat_threads',
        { id: `eq.${obra}` },
        { last_message: 'Mañana reviso el encofrado antes de las 7.', last_message_at: hace(1) },
      );
    const nombre = tema.split('-')[0];
    const { p: pg, contexto, puente } = await entrar(e, LUCIA, { tema, viewport: { width: 1360, height: 860 } });
    await pg.waitForTimeout(600);
    await pg.screenshot({ path: `${destino}/mensajeria-lista-${nombre}.png` });
    await abrirChat(pg, 'Obra Mirador');
    const otro = await entrar(e, MARTIN, { tema });
    await abrirChat(otro.p, 'Obra Mirador');
    // a dropped connection puts the text in the outbox while the page stays online
    const corte = await e.control.fallar({
      servicio: 'backend',
      tabla: 'chat_messages',
      op: 'select',
      cortar: true,
      veces: 2,
    });
    await pg.fill('.composer textarea', 'Llevo los planos impresos a la obra');
    await pg.press('.composer textarea', 'Enter');
    await pg.waitForSelector('article.pending .pending-note');
    await e.control.quitarFallo(corte).catch(() => {});
    await pg
      .locator('.messages article:has-text("dos mixers")')
      .locator('.actions button:text-is("Responder")')
      .click();
    // the click scrolled the answered row into view; the reader goes back down to the newest
    await pg.$eval('.messages', (el) => {
      el.scrollTop = el.scrollHeight;
    });
    await pg.fill('.composer textarea', 'Gracias @So');
    await otro.p.type('.composer textarea', 'ok');
    await pg.waitForSelector('.typing');
    await pg.waitForTimeout(300);
    await pg.screenshot({ path: `${destino}/mensajeria-conversacion-${nombre}.png` });
    await pg.waitForSelector('article.pending', { state: 'detached', timeout: 30000 });
    await otro.contexto.close();
    // the edit dialog over the conversation
    await pg.fill('.composer textarea', '');
    await pg
      .locator('.messages article:has-text("Mañana reviso el encofrado")')
      .locator('.actions button:text-is("Editar")')
      .click();
    await pg.waitForSelector('.modal-backdrop textarea');
    await pg.fill('.modal-backdrop textarea', 'Mañana reviso el encofrado antes de las 7:30.');
    await pg.screenshot({ path: `${destino}/mensajeria-dialogo-${nombre}.png` });
    await pg.click('.modal-backdrop button.quiet');
    // offline: a new start with the backend cut shows what the cache holds, and a text
    // written meanwhile waits as a pending row
    const sinRed = await reabrirSinRed(e, { p: pg, contexto, puente }, p.lucia);
    await abrirChat(sinRed, 'Obra Mirador');
    await sinRed.fill('.composer textarea', 'Sin señal en la obra: lo mando apenas vuelva');
    await sinRed.press('.composer textarea', 'Enter');
    await sinRed.waitForSelector('article.pending .pending-note');
    await sinRed.waitForTimeout(600);
    await sinRed.screenshot({ path: `${destino}/mensajeria-sin-conexion-${nombre}.png` });
    await e.control.limpiarFallos();
    await contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await e.cerrar();
}
