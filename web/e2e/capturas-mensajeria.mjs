// Screenshots of the chat list and a busy conversation in both palettes.
// node e2e/capturas-mensajeria.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { LUCIA, MARTIN, abrirChat, entrar, prepararEntorno } from './mensajeria-entorno.mjs';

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
      thread_id: obra, sender_id: de, sender_name: nombre, message_type, content, metadata, created_at: hace(min),
    });
    // each row written by its own sender, as that person's client would
    const filas = [
      fila(p.sofia, 'Sofía Ramírez', 'Adjunto el cronograma revisado: el vaciado pasa al martes si llueve.', 9),
      fila(p.lucia, 'Lucía Fernández', 'Perfecto. @Diego Herrera ¿podés confirmar con el proveedor del hormigón?', 7,
        { reply_to: { message_id: 'x', sender_name: 'Sofía Ramírez', content: 'Adjunto el cronograma revisado: el vaciado pasa al martes si llueve.', message_type: 'text' } }),
      fila(p.diego, 'Diego Herrera', 'Confirmado para las 7:30, dos mixers 🚛🚛', 5),
      fila(p.lucia, 'Lucía Fernández', 'Lucía Fernández celebró 🎉', 4, { action: 'celebrate' }, 'system'),
      fila(p.martin, 'Martín Gómez', 'Martín Gómez 👍\nExcelente coordinación, equipo', 2, { action: 'up', up_message: 'Excelente coordinación, equipo' }, 'system'),
      fila(p.lucia, 'Lucía Fernández', 'Mañana reviso el encofrado antes de las 7.', 1),
    ];
    for (const f of filas) await e.control.como(f.sender_id).insertar('chat_messages', f);
    await e.control.como(p.martin).actualizar('chat_read_state', { thread_id: `eq.${obra}`, user_id: `eq.${p.martin}` }, { last_read_at: hace(0) });
    await e.control.como(p.lucia).actualizar('chat_threads', { id: `eq.${obra}` }, { last_message: 'Mañana reviso el encofrado antes de las 7.', last_message_at: hace(1) });
    const nombre = tema.split('-')[0];
    const { p: pg, contexto } = await entrar(e, LUCIA, { tema, viewport: { width: 1360, height: 860 } });
    await pg.waitForTimeout(600);
    await pg.screenshot({ path: `${destino}/mensajeria-lista-${nombre}.png` });
    await abrirChat(pg, 'Obra Mirador');
    const otro = await entrar(e, MARTIN, { tema });
    await abrirChat(otro.p, 'Obra Mirador');
    // a dropped connection puts the text in the outbox while the page stays online
    const corte = await e.control.fallar({ servicio: 'backend', tabla: 'chat_messages', op: 'select', cortar: true, veces: 2 });
    await pg.fill('.composer textarea', 'Llevo los planos impresos a la obra');
    await pg.press('.composer textarea', 'Enter');
    await pg.waitForSelector('article.pending');
    await e.control.quitarFallo(corte).catch(() => {});
    await pg.locator('.messages article:has-text("dos mixers")').locator('.actions button:text-is("Responder")').click();
    await pg.fill('.composer textarea', 'Gracias @So');
    await otro.p.type('.composer textarea', 'ok');
    await pg.waitForSelector('.typing');
    await pg.waitForTimeout(300);
    await pg.screenshot({ path: `${destino}/mensajeria-conversacion-${nombre}.png` });
    await pg.waitForSelector('article.pending', { state: 'detached', timeout: 30000 });
    await otro.contexto.close();
    await contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await e.cerrar();
}
