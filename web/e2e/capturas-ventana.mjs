// Screenshots of what stands in for a part of the page that failed to render, in both palettes:
// the plain bubble of a message that cannot be shown, and the recovery screen of the frame.
// The failure is made in the browser for the picture: the time format throws for times whose
// milliseconds are 777, so a message of such a time fails inside its bubble and a chat row of
// such a time fails the list.
// node e2e/capturas-ventana.mjs [carpeta]   (default: ../docs/capturas)
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { LUCIA, abrirChat, entrar, prepararEntorno } from './suite.mjs';

const destino = process.argv[2] ?? fileURLToPath(new URL('../../docs/capturas', import.meta.url));
await mkdir(destino, { recursive: true });
const MS = 777;
const marcada = (min) => {
  const d = new Date(Date.now() - min * 60_000);
  d.setUTCMilliseconds(MS);
  return d.toISOString();
};
const e = await prepararEntorno();
try {
  for (const tema of ['light-default', 'dark-default']) {
    const ids = await e.control.reiniciar({ demo: true });
    const obra = ids.chats.obra;
    const p = ids.personas;
    const reciente = (min) => new Date(Date.now() - min * 60_000).toISOString();
    // dated rows: written as the service, since the server dates a client's rows
    await e.control.insertar('chat_messages', [
      {
        thread_id: obra,
        sender_id: p.martin,
        sender_name: 'Martín Gómez',
        message_type: 'text',
        content: 'Fila que no se puede dibujar',
        created_at: marcada(3),
      },
      {
        thread_id: obra,
        sender_id: p.martin,
        sender_name: 'Martín Gómez',
        message_type: 'text',
        content: 'La losa quedó lista, mañana desencoframos.',
        created_at: reciente(2),
      },
    ]);
    const nombre = tema.split('-')[0];
    const v = await entrar(e, LUCIA, { tema, viewport: { width: 1360, height: 860 } });
    await v.contexto.addInitScript((ms) => {
      const { get } = Object.getOwnPropertyDescriptor(Intl.DateTimeFormat.prototype, 'format');
      Object.defineProperty(Intl.DateTimeFormat.prototype, 'format', {
        configurable: true,
        get() {
          const formato = get.call(this);
          return (fecha) => {
            if (new Date(fecha).getUTCMilliseconds() === ms) throw new TypeError('formato roto');
            return formato(fecha);
          };
        },
      });
    }, MS);
    await v.p.reload();
    await v.p.waitForSelector('.sidebar .thread');
    await abrirChat(v.p, 'Obra Mirador');
    await v.p.waitForSelector('.messages article.unreadable');
    await v.p.$eval('.messages article.unreadable', (el) => el.scrollIntoView({ block: 'center' }));
    await v.p.waitForTimeout(500);
    await v.p.screenshot({ path: `${destino}/ventana-mensaje-ilegible-${nombre}.png` });
    // a chat row of such a time takes the list down: the frame shows its recovery screen
    await e.control
      .como(p.lucia)
      .actualizar('chat_threads', { id: `eq.${ids.chats.equipo}` }, { last_message_at: marcada(1) });
    await v.p.waitForSelector('main.recovery', { timeout: 15000 });
    await v.p.waitForTimeout(300);
    await v.p.screenshot({ path: `${destino}/ventana-recuperacion-${nombre}.png` });
    await v.contexto.close();
  }
  console.log(`capturas en ${destino}`);
} finally {
  await e.cerrar();
}
