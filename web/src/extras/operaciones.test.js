// @vitest-environment node
// Pins, reactions and forwarding with the real backend client against the stand-in.
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { esperar } from '../pruebas/standin.js';

const sb = await vi.hoisted(async () => (await import('../pruebas/standin.js')).iniciarStandin({ demo: true }));
vi.mock('../nucleo/ajustes.js', async () => (await import('../pruebas/standin.js')).ajustesDe(sb));
vi.mock('../nucleo/backend.js', async (original) =>
  (await import('../pruebas/standin.js')).backendDe(sb, await original()),
);

const {
  fijadosChat,
  fijarMensaje,
  desfijarMensaje,
  alternarReaccion,
  reaccionesChat,
  cambioDelChat,
  escucharReacciones,
  idsReacciones,
  reenviarMensaje,
  metadatosReenvio,
  puntosDeCodigo,
} = await import('./operaciones.js');
const { pedirApi } = await import('../nucleo/backend.js');

const { control } = sb;
const chats = sb.ids.chats;
let yo;

beforeAll(async () => {
  yo = await sb.entrar('lucia');
});
afterAll(() => sb.detener());
beforeEach(async () => {
  await control.limpiarFallos();
  await control.vaciarRegistro();
});

async function mensaje(chat, texto, extra = {}) {
  return sb.cliente
    .from('chat_messages')
    .insert({
      thread_id: chat,
      sender_id: yo.userId,
      sender_name: yo.displayName,
      message_type: 'text',
      content: texto,
      ...extra,
    })
    .select('*')
    .single()
    .then((r) => {
      if (r.error) throw r.error;
      return r.data;
    });
}

const escrituras = (tabla) =>
  sb.registro().then((l) => l.filter((e) => e.ruta === `/rest/v1/${tabla}` && e.metodo !== 'GET'));

describe('pins', () => {
  test('three pins, a fourth refused with no insert, an already pinned one is a no-op, unpin', async () => {
    const chat = chats.equipo;
    const filas = [];
    for (let i = 0; i < 4; i++) filas.push(await mensaje(chat, `fijar ${i}`));
    for (const f of filas.slice(0, 3)) await fijarMensaje(yo, f);
    await control.vaciarRegistro();
    await expect(fijarMensaje(yo, filas[3])).rejects.toThrow('limit');
    await fijarMensaje(yo, filas[1]);
    expect(await escrituras('chat_pinned_messages')).toEqual([]);
    expect((await fijadosChat(chat)).map((p) => p.content).sort()).toEqual(['fijar 0', 'fijar 1', 'fijar 2']);
    for (const f of filas.slice(0, 3)) await desfijarMensaje(f);
    expect(await fijadosChat(chat)).toEqual([]);
  });

  test('a synthetic task row is refused before any request', async () => {
    await expect(
      fijarMensaje(yo, { id: 'synthetic_task_x', thread_id: chats.obra, message_type: 'task' }),
    ).rejects.toThrow('permission');
    expect(await sb.registro()).toEqual([]);
  });
});

describe('pins whose message is gone', () => {
  test('content "" for a pin without its message; the text stays whole (the bar cuts it)', async () => {
    const largo = 'x'.repeat(71);
    const consultas = [];
    const falso = {
      from: (tabla) => ({
        select: () => ({
          eq: async () => {
            consultas.push(tabla);
            return { data: [{ message_id: 'a' }, { message_id: 'b' }], error: null };
          },
          in: async () => {
            consultas.push(tabla);
            return { data: [{ id: 'b', content: largo }], error: null };
          },
        }),
      }),
    };
    const antes = sb.cliente;
    sb.cliente = falso;
    try {
      expect(await fijadosChat('c')).toEqual([
        { message_id: 'a', content: '' },
        { message_id: 'b', content: largo },
      ]);
    } finally {
      sb.cliente = antes;
    }
    expect(consultas).toEqual(['chat_pinned_messages', 'chat_messages']);
  });
});

describe('reactions', () => {
  test.each([
    ['16 code points', '😀'.repeat(16), true],
    ['17 code points', 'a'.repeat(17), false],
    ['empty', '', false],
    ['heart with selector counts two', '❤️'.repeat(8), true],
    ['heart with selector, nine of them', '❤️'.repeat(9), false],
  ])('%s', async (_n, emoji, vale) => {
    const f = await mensaje(chats.equipo, 'reaccionar');
    if (vale) await alternarReaccion(yo, f, emoji);
    else await expect(alternarReaccion(yo, f, emoji)).rejects.toThrow('reaction');
    const filas = await reaccionesChat(f.thread_id);
    expect(filas.filter((r) => r.message_id === f.id).map((r) => r.emoji)).toEqual(vale ? [emoji] : []);
  });

  test.each([['system'], ['task'], ['ai_ask_combined']])('type %s refused', async (tipo) => {
    await expect(alternarReaccion(yo, { id: 'x', thread_id: 'y', message_type: tipo }, '👍')).rejects.toThrow(
      'reaction',
    );
  });

  test('toggle adds then removes; a duplicate insert (23505) is success', async () => {
    const f = await mensaje(chats.equipo, 'alternar');
    await alternarReaccion(yo, f, '👍');
    expect((await reaccionesChat(f.thread_id)).filter((r) => r.message_id === f.id)).toHaveLength(1);
    await alternarReaccion(yo, f, '👍');
    expect((await reaccionesChat(f.thread_id)).filter((r) => r.message_id === f.id)).toHaveLength(0);
    // the other window's insert lands between this window's look-up and insert
    await control.fallar({
      servicio: 'backend',
      metodo: 'GET',
      ruta: '/rest/v1/chat_message_reactions',
      estado: 200,
      cuerpo: [],
      veces: 1,
    });
    await sb.cliente
      .from('chat_message_reactions')
      .insert({ message_id: f.id, thread_id: f.thread_id, user_id: yo.userId, emoji: '🙏' });
    await alternarReaccion(yo, f, '🙏');
    expect((await reaccionesChat(f.thread_id)).filter((r) => r.message_id === f.id).map((r) => r.emoji)).toEqual([
      '🙏',
    ]);
  });

  test('code points, not UTF-16 units', () => {
    expect([puntosDeCodigo('❤️'), puntosDeCodigo('😀'), puntosDeCodigo('ab')]).toEqual([2, 1, 2]);
  });
});

describe('realtime filter', () => {
  test.each([
    ['insert of this chat', { eventType: 'INSERT', new: { thread_id: 'c1' } }, true],
    ['insert of another chat', { eventType: 'INSERT', new: { thread_id: 'c2' } }, false],
    ['update of this chat', { eventType: 'UPDATE', new: { thread_id: 'c1' } }, true],
    ['deletion with the chat', { eventType: 'DELETE', old: { id: 'zz', thread_id: 'c1' } }, true],
    ['deletion carrying only a known id', { eventType: 'DELETE', old: { id: 'r1' } }, true],
    ['deletion carrying only an unknown id', { eventType: 'DELETE', old: { id: 'r9' } }, false],
    ['another event', { eventType: 'TRUNCATE' }, false],
  ])('%s', (_n, cambio, recarga) => {
    idsReacciones.set('c1', new Set(['r1', 'r2']));
    expect(cambioDelChat('c1', cambio)).toBe(recarga);
  });

  test('live: another user reacts, then a deletion carrying only the key; the ids are forgotten on unsubscribe', async () => {
    const chat = chats.obra;
    const f = await mensaje(chat, 'en vivo');
    await reaccionesChat(chat);
    let llamadas = 0;
    const fin = escucharReacciones(chat, () => {
      llamadas++;
    });
    await sb.esperarCanal('tolvek_reacciones_' + chat);
    const otro = await sb.conectar('martin');
    const r = await otro
      .from('chat_message_reactions')
      .insert({ message_id: f.id, thread_id: chat, user_id: otro.perfil.id, emoji: '👍' })
      .select('id')
      .single();
    await esperar(() => llamadas >= 1, { que: 'insert event' });
    await reaccionesChat(chat);
    await otro.from('chat_message_reactions').delete().eq('id', r.data.id);
    await esperar(() => llamadas >= 2, { que: 'key-only deletion' });
    fin();
    expect(idsReacciones.has(chat)).toBe(false);
  });
});

describe('forwarding', () => {
  test('metadata: seven keys and pending dropped, edited kept, forwarded names the immediate source', () => {
    const fuente = {
      id: 'm2',
      thread_id: 't2',
      sender_name: 'Ana',
      metadata: {
        reply_to: {},
        reference_id: 'r',
        uploading: true,
        source: 'whatsapp',
        whatsapp: {},
        bridge_link_id: 'l',
        whatsapp_sent: true,
        pending: true,
        edited: true,
        file_name: 'a.pdf',
        forwarded: { from_message_id: 'm1' },
      },
    };
    expect(metadatosReenvio(fuente, false)).toEqual({
      edited: true,
      file_name: 'a.pdf',
      forwarded: { from_thread_id: 't2', from_message_id: 'm2', original_sender_name: 'Ana' },
    });
    expect(metadatosReenvio({ ...fuente, metadata: null }, true)).toEqual({
      forwarded: { from_thread_id: 't2', from_message_id: 'm2', original_sender_name: 'Ana' },
      uploading: true,
    });
  });

  test.each([
    ['pending row', { message_type: 'text', metadata: { pending: true } }],
    ['synthetic task row', { id: 'synthetic_task_1', message_type: 'task' }],
    ['system row', { message_type: 'system' }],
  ])('%s refused with "forward"', async (_n, fila) => {
    await expect(
      reenviarMensaje(yo, { id: 'x', thread_id: 'y', ...fila }, { id: chats.equipo }, crypto.randomUUID()),
    ).rejects.toThrow('forward');
  });

  test('an attachment without a completed reference: "reference", zero writes', async () => {
    const f = await mensaje(chats.obra, '📎 [plano.pdf](#)', {
      metadata: { reference_id: crypto.randomUUID(), file_name: 'plano.pdf' },
    });
    await control.vaciarRegistro();
    await expect(reenviarMensaje(yo, f, { id: chats.equipo }, crypto.randomUUID())).rejects.toThrow('reference');
    expect((await sb.registro()).filter((e) => e.metodo !== 'GET')).toEqual([]);
  });

  test('three targets, the second failing; pressing again leaves one copy each and no second summary or push', async () => {
    const destinos = [chats.equipo, chats.obra, chats['lucia-martin']].map((id) => ({ id }));
    const fuente = await mensaje(chats['lucia-sofia'], 'para reenviar');
    const ids = new Map();
    const correr = async () => {
      for (const d of destinos) {
        if (!ids.has(d.id)) ids.set(d.id, crypto.randomUUID());
        await reenviarMensaje(yo, fuente, d, ids.get(d.id));
      }
    };
    // the first target goes through; then the second one's insert is refused once
    ids.set(destinos[0].id, crypto.randomUUID());
    await reenviarMensaje(yo, fuente, destinos[0], ids.get(destinos[0].id));
    await control.fallar({
      servicio: 'backend',
      metodo: 'POST',
      ruta: '/rest/v1/chat_messages',
      estado: 503,
      veces: 1,
    });
    await expect(correr()).rejects.toBeTruthy();
    await control.limpiarFallos();
    await correr();
    await esperar(async () => (await control.avisos()).filter((a) => a.tipo === 'chat').length >= 3, { que: 'pushes' });
    await new Promise((r) => setTimeout(r, 200));
    for (const d of destinos) {
      const copias = await control.leer('chat_messages', { thread_id: `eq.${d.id}`, content: 'eq.para reenviar' });
      expect(copias).toHaveLength(1);
      expect(copias[0].metadata.forwarded.from_message_id).toBe(fuente.id);
    }
    const pushes = (await control.avisos()).filter(
      (a) => a.tipo === 'chat' && a.cuerpo.message_preview === 'para reenviar',
    );
    expect(pushes.map((a) => a.cuerpo.thread_id).sort()).toEqual(destinos.map((d) => d.id).sort());
    const resumenes = (await sb.registro()).filter((e) => e.ruta === '/rest/v1/chat_threads' && e.metodo === 'PATCH');
    expect(resumenes).toHaveLength(3);
  });

  async function adjuntoReenviable() {
    const archivo = await control.archivo({
      file_name: 'plano.pdf',
      mime_type: 'application/pdf',
      base64: Buffer.from('%PDF-1.4').toString('base64'),
      institution_id: sb.empresa,
    });
    const fuente = await mensaje(chats.obra, '📎 [plano.pdf](#)', {
      metadata: { file_name: 'plano.pdf', storage_file_id: archivo.id },
    });
    const ref = await (
      await pedirApi(`${sb.apiSkiro}/storage/families/references`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({
          provider: 'supabase',
          source_file_id: archivo.id,
          entity_type: 'chat_message',
          entity_id: fuente.id,
        }),
      })
    ).json();
    return { archivo, fuente, ref };
  }
  const fallarEnlace = () =>
    control.fallar({ servicio: 'api', metodo: 'POST', ruta: '/storage/families/references', estado: 500, veces: 1 });

  // The other members would otherwise see the copy as a file still on its way for as long as
  // any upload may last.
  test('attachment: a failed link takes its copy back at once; a repeat stores one linked copy with its summary and push', async () => {
    const { archivo, fuente } = await adjuntoReenviable();
    const destino = { id: chats.equipo };
    const nuevo = crypto.randomUUID();
    await fallarEnlace();
    await expect(reenviarMensaje(yo, fuente, destino, nuevo)).rejects.toThrow('reference');
    expect(await control.leer('chat_messages', { id: `eq.${nuevo}` })).toEqual([]);
    await control.vaciarRegistro();
    const fila = await reenviarMensaje(yo, fuente, destino, nuevo);
    expect(fila.metadata).toMatchObject({ uploading: false, provider: 'supabase', source_file_id: archivo.id });
    expect((await control.leer('chat_messages', { id: `eq.${nuevo}` })).map((m) => m.metadata.uploading)).toEqual([
      false,
    ]);
    const hechos = (log) => [
      log.filter((e) => e.ruta === '/rest/v1/chat_threads' && e.metodo === 'PATCH').length,
      log.filter((e) => e.ruta === '/push/chat').length,
    ];
    await esperar(async () => hechos(await sb.registro()).every((n) => n > 0));
    await new Promise((r) => setTimeout(r, 200));
    expect(hechos(await sb.registro())).toEqual([1, 1]);
  });

  test('attachment: the copy gets its own completed reference to the same file; a repeat after a failed link whose copy could not be taken back completes it without summary or push', async () => {
    const { archivo, fuente, ref } = await adjuntoReenviable();
    const destino = { id: chats.equipo };
    const nuevo = crypto.randomUUID();
    await fallarEnlace();
    await control.fallar({ servicio: 'backend', tabla: 'chat_messages', op: 'delete', estado: 503, veces: 1 });
    await expect(reenviarMensaje(yo, fuente, destino, nuevo)).rejects.toThrow('reference');
    const medio = await control.leer('chat_messages', { id: `eq.${nuevo}` });
    expect(medio[0].metadata.uploading).toBe(true);
    await control.vaciarRegistro();
    const fila = await reenviarMensaje(yo, fuente, destino, nuevo);
    expect(fila.metadata).toMatchObject({ uploading: false, provider: 'supabase', source_file_id: archivo.id });
    expect(fila.metadata.reference_id).not.toBe(ref.id);
    const refs = await (
      await pedirApi(`${sb.apiSkiro}/storage/families/references?entity_type=chat_message&entity_id=${nuevo}`)
    ).json();
    expect(refs.items.map((r) => [r.id, r.status, r.source_file_id])).toEqual([
      [fila.metadata.reference_id, 'completed', archivo.id],
    ]);
    await new Promise((r) => setTimeout(r, 200));
    const log = await sb.registro();
    expect(log.filter((e) => e.ruta === '/rest/v1/chat_threads' && e.metodo === 'PATCH')).toEqual([]);
    expect(log.filter((e) => e.ruta.startsWith('/push/'))).toEqual([]);
  });
});
