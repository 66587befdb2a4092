import { beforeEach, describe, expect, test, vi } from 'vitest';
import { createClient } from '@supabase/supabase-js';

// The real backend client over a small recording REST fake: the requests it
// forms are what the backend would see.
const f = vi.hoisted(() => ({ filas: new Map(), log: [], fallos: [], miembros: [], api: [], apiRespuestas: [] }));

function respuesta(status, cuerpo) {
  return new Response(cuerpo === undefined ? null : JSON.stringify(cuerpo), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

async function fetchFalso(entrada, opciones = {}) {
  const url = new URL(typeof entrada === 'string' ? entrada : entrada.url);
  const metodo = opciones.method || 'GET';
  const cuerpo = opciones.body ? JSON.parse(opciones.body) : undefined;
  const ruta = url.pathname.replace('/rest/v1/', '');
  f.log.push({ metodo, ruta, query: url.search, cuerpo });
  const fallo = f.fallos.findIndex((x) => x.metodo === metodo && x.ruta === ruta);
  if (fallo >= 0) {
    const [x] = f.fallos.splice(fallo, 1);
    x.antes?.();
    if (x.red) throw new TypeError('Failed to fetch');
    return respuesta(x.status, x.error);
  }
  const unico = String(new Headers(opciones.headers).get('Accept') || '').includes('vnd.pgrst.object');
  const id = url.searchParams.get('id')?.replace(/^eq\./, '');
  if (ruta === 'chat_messages' && metodo === 'GET') {
    await f.lecturasRetenidas;
    const fila = f.filas.get(id);
    if (unico) return fila ? respuesta(200, fila) : respuesta(406, { code: 'PGRST116', message: 'no rows' });
    return respuesta(200, fila ? [fila] : []);
  }
  if (ruta === 'chat_messages' && metodo === 'POST') {
    if (cuerpo.id && f.filas.has(cuerpo.id)) return respuesta(409, { code: '23505', message: 'duplicate key' });
    const fila = { ...cuerpo, id: cuerpo.id ?? 'srv-' + f.filas.size, created_at: '2026-01-01T12:00:00.000Z' };
    f.filas.set(fila.id, fila);
    return respuesta(201, unico ? fila : [fila]);
  }
  if (ruta === 'chat_messages' && metodo === 'PATCH') {
    f.filas.set(id, { ...f.filas.get(id), ...cuerpo });
    return respuesta(204);
  }
  if (ruta === 'chat_messages' && metodo === 'DELETE') {
    const fila = f.filas.get(id);
    f.filas.delete(id);
    const filas = fila && fila.sender_id === url.searchParams.get('sender_id')?.replace(/^eq\./, '') ? [fila] : [];
    if (!filas.length && fila) f.filas.set(id, fila);
    const representar = String(new Headers(opciones.headers).get('Prefer') || '').includes('return=representation');
    return representar ? respuesta(200, filas) : respuesta(204);
  }
  if (metodo === 'PATCH' || metodo === 'DELETE') return respuesta(204);
  if (ruta === 'chat_thread_members')
    return respuesta(
      200,
      f.miembros.map((u) => ({ user_id: u })),
    );
  if (ruta.startsWith('rpc/')) return respuesta(200, null);
  return respuesta(404, { message: 'no route ' + ruta });
}

const cliente = createClient('http://backend.test', 'sb_publishable_prueba_0123456789012345678901', {
  global: { fetch: fetchFalso },
  auth: { persistSession: false, autoRefreshToken: false },
});
cliente.auth.getSession = async () => ({
  data: { session: f.sinSesion ? null : { access_token: 'tok' } },
  error: null,
});

vi.mock('../nucleo/ajustes.js', () => ({ apiSkiro: 'http://api.test', servicioAsistente: 'http://asistente.test' }));
vi.mock('../nucleo/backend.js', () => ({
  clienteBackend: () => cliente,
  datosDe: (r) => {
    if (r.error) throw r.error;
    return r.data;
  },
  sinReintentoPropio: (q) => {
    q.retry?.(false);
    return q;
  },
  pedirApi: async (url, opciones) => {
    f.api.push({
      url: String(url),
      metodo: opciones?.method || 'GET',
      cuerpo: opciones?.body && JSON.parse(opciones.body),
    });
    return f.apiRespuestas.shift() ?? new Response('{}', { status: 200 });
  },
  esErrorDeRed: () => false,
}));

const envio = await import('./envio.js');
const perfil = { userId: 'u1', displayName: 'Lucía', institutionId: 'i1' };
const esperarColas = () => new Promise((r) => setTimeout(r, 10));
const pasos = () => f.log.map((x) => x.metodo + ' ' + x.ruta);

beforeEach(() => {
  f.filas.clear();
  f.log.length = 0;
  f.fallos.length = 0;
  f.api.length = 0;
  f.apiRespuestas.length = 0;
  f.miembros = [];
  f.sinSesion = false;
  f.lecturasRetenidas = null;
});

describe('enviarMensaje', () => {
  test('a first send: look-ups, insert, then the chat row and the push', async () => {
    const fila = await envio.enviarMensaje(perfil, 'c1', '  hola  ', null, 'id-1');
    await esperarColas();
    expect(fila).toMatchObject({
      id: 'id-1',
      content: 'hola',
      metadata: null,
      sender_name: 'Lucía',
      message_type: 'text',
    });
    expect(pasos()).toEqual(['GET chat_messages', 'GET chat_messages', 'POST chat_messages', 'PATCH chat_threads']);
    expect(f.log[3].cuerpo).toEqual({
      last_message_at: '2026-01-01T12:00:00.000Z',
      last_message: 'hola',
      last_sender_name: 'Lucía',
    });
    expect(f.api).toEqual([
      {
        url: 'http://api.test/push/chat',
        metodo: 'POST',
        cuerpo: {
          thread_id: 'c1',
          sender_id: 'u1',
          sender_name: 'Lucía',
          message_preview: 'hola',
          message_id: 'id-1',
          message_type: 'text',
        },
      },
    ]);
  });

  test('the two look-ups of a send go out together, and the insert only after both answered', async () => {
    let soltar;
    f.lecturasRetenidas = new Promise((r) => (soltar = r));
    const envioEnCurso = envio.enviarMensaje(perfil, 'c1', 'hola', null, 'id-1');
    await esperarColas();
    expect(pasos()).toEqual(['GET chat_messages', 'GET chat_messages']);
    expect(f.log.map((x) => x.query)).toEqual([
      expect.stringContaining('select=id&'),
      expect.stringContaining('select=*&'),
    ]);
    soltar();
    await envioEnCurso;
    expect(pasos().slice(2, 3)).toEqual(['POST chat_messages']);
  });

  test('a failed first look-up throws and inserts nothing, even when the other answered', async () => {
    f.fallos.push({ metodo: 'GET', ruta: 'chat_messages', status: 500, error: { message: 'caído' } });
    await expect(envio.enviarMensaje(perfil, 'c1', 'hola', null, 'id-1')).rejects.toMatchObject({ status: 500 });
    await esperarColas();
    expect(pasos()).not.toContain('POST chat_messages');
  });

  test('a send whose id is already stored inserts nothing, touches no chat row, sends no push', async () => {
    f.filas.set('id-1', { id: 'id-1', content: 'hola', created_at: 'x' });
    const fila = await envio.enviarMensaje(perfil, 'c1', 'hola', null, 'id-1');
    await esperarColas();
    expect(fila.id).toBe('id-1');
    expect(pasos()).toEqual(['GET chat_messages', 'GET chat_messages']);
    expect(f.api).toEqual([]);
  });

  test('an insert refused as duplicate returns the row another attempt stored', async () => {
    const otro = { id: 'id-2', content: 'hola', created_at: 't' };
    // another attempt stores the row between the first look-up and the insert
    f.fallos.push({
      metodo: 'POST',
      ruta: 'chat_messages',
      status: 409,
      error: { code: '23505', message: 'duplicate' },
      antes: () => f.filas.set('id-2', otro),
    });
    expect(await envio.insertarMensaje({ id: 'id-2', content: 'hola' })).toEqual(otro);
    expect(pasos()).toEqual(['GET chat_messages', 'POST chat_messages', 'GET chat_messages']);
  });

  test('white space alone is refused before any request', async () => {
    await expect(envio.enviarMensaje(perfil, 'c1', ' \n\t ')).rejects.toThrow('empty');
    expect(f.log).toEqual([]);
  });

  test('a refused insert throws the backend error with its HTTP status', async () => {
    f.fallos.push({ metodo: 'POST', ruta: 'chat_messages', status: 409, error: { code: '23503', message: 'fk' } });
    const e = await envio.enviarMensaje(perfil, 'c1', 'hola', null, 'id-3').catch((x) => x);
    expect(e).toMatchObject({ code: '23503', status: 409 });
  });

  test('cuts: reply 200 units, last message 100, push preview 200, no split emoji', async () => {
    const largo = 'a'.repeat(199) + '😀' + 'b'.repeat(60);
    const respondida = { id: 'r', sender_name: 'Ana', content: largo, message_type: 'text', metadata: { x: 1 } };
    await envio.enviarMensaje(perfil, 'c1', largo, respondida, 'id-4');
    await esperarColas();
    const insertado = f.log.find((x) => x.metodo === 'POST').cuerpo;
    expect(insertado.metadata).toEqual({
      reply_to: { message_id: 'r', sender_name: 'Ana', content: 'a'.repeat(199), message_type: 'text' },
    });
    expect(insertado.content).toBe(largo);
    expect(f.log.find((x) => x.ruta === 'chat_threads').cuerpo.last_message).toBe('a'.repeat(100));
    expect(f.api[0].cuerpo.message_preview).toBe('a'.repeat(199));
  });
});

describe('editarMensaje', () => {
  const propia = {
    id: 'm1',
    sender_id: 'u1',
    message_type: 'text',
    content: 'viejo',
    metadata: { reply_to: { content: 'x' } },
  };
  test.each([
    ['someone else’s', { sender_id: 'u2' }],
    ['a system notice', { message_type: 'system' }],
    ['a task row', { message_type: 'task' }],
    ['an assistant answer', { message_type: 'ai_ask_combined' }],
    ['synthetic', { id: 'synthetic_task_1' }],
    ['with a reference', { metadata: { reference_id: 'r' } }],
    ['uploading', { metadata: { uploading: true } }],
    ['stored file', { metadata: { storage_file_id: 's' } }],
  ])('refuses %s', async (_n, cambios) => {
    await expect(envio.editarMensaje({ ...propia, ...cambios }, perfil, 'nuevo')).rejects.toThrow('permission');
    expect(f.log).toEqual([]);
  });

  // The bubble offers Edit on an own row of any kind but these; saving must not then fail.
  test('edits an own row of another kind without a file', async () => {
    await envio.editarMensaje({ ...propia, message_type: 'image', content: 'pie' }, perfil, 'pie nuevo');
    expect(f.log.find((x) => x.metodo === 'PATCH').cuerpo.content).toBe('pie nuevo');
  });

  test('writes the stored metadata as read just before, plus edited', async () => {
    f.filas.set('m1', { ...propia, metadata: { reply_to: { content: 'x' }, whatsapp_sent: true } });
    await envio.editarMensaje(propia, perfil, '  nuevo  ');
    const patch = f.log.find((x) => x.metodo === 'PATCH');
    expect(patch.cuerpo).toEqual({
      content: 'nuevo',
      metadata: { reply_to: { content: 'x' }, whatsapp_sent: true, edited: true },
    });
    expect(patch.query).toContain('sender_id=eq.u1');
  });
});

describe('borrarMensaje', () => {
  const adjunto = {
    id: 'm9',
    thread_id: 'c1',
    sender_id: 'u1',
    message_type: 'text',
    content: '📎',
    metadata: { reference_id: 'ref', file_name: 'plan.pdf' },
  };
  const json = (status, x) => new Response(JSON.stringify(x), { status });
  test.each([
    ['no reference', [json(200, { items: [] })]],
    ['two references', [json(200, { items: [{ id: 'a' }, { id: 'b' }] })]],
    ['lookup refused', [json(500, {})]],
    ['not moved to trash', [json(200, { items: [{ id: 'a' }] }), json(200, { status: 'active' })]],
  ])('%s → "reference", nothing deleted', async (_n, respuestas) => {
    f.apiRespuestas.push(...respuestas);
    await expect(envio.borrarMensaje(adjunto, perfil)).rejects.toThrow('reference');
    expect(f.log).toEqual([]);
  });

  test('an attachment goes to the trash, then the row, then the notice', async () => {
    f.filas.set(adjunto.id, adjunto);
    f.apiRespuestas.push(json(200, { items: [{ id: 'a/1' }] }), json(200, { status: 'trash' }));
    await envio.borrarMensaje(adjunto, perfil);
    expect(f.api.map((x) => x.metodo + ' ' + x.url)).toEqual([
      'GET http://api.test/storage/families/references?entity_type=chat_message&entity_id=m9',
      'DELETE http://api.test/storage/families/references/a%2F1',
    ]);
    expect(pasos()).toEqual(['DELETE chat_messages', 'POST chat_messages']);
    expect(f.log[1].cuerpo).toMatchObject({
      message_type: 'system',
      content: 'Lucía eliminó un adjunto: plan.pdf',
      metadata: { action: 'attachment_deleted' },
    });
  });

  test('a placeholder left uploading (its upload never finished): no file to trash, the row goes, then the notice', async () => {
    const subiendo = { ...adjunto, metadata: { uploading: true, file_name: 'plan.pdf' } };
    f.filas.set(subiendo.id, subiendo);
    f.apiRespuestas.push(json(200, { items: [] }));
    await envio.borrarMensaje(subiendo, perfil);
    expect(f.api.map((x) => x.metodo)).toEqual(['GET']);
    expect(pasos()).toEqual(['DELETE chat_messages', 'POST chat_messages']);
    // one reference that never completed still goes to the trash first
    f.api.length = 0;
    f.apiRespuestas.push(json(200, { items: [{ id: 'r2', status: 'pending' }] }), json(200, { status: 'trash' }));
    await envio.borrarMensaje(subiendo, perfil);
    expect(f.api.map((x) => x.metodo)).toEqual(['GET', 'DELETE']);
  });

  const texto = { ...adjunto, id: 'm8', content: 'hola', metadata: null };
  test.each([
    ['an attachment, both calls at once', adjunto, true, true, ['GET', 'DELETE'], 1],
    ['a text, both calls at once', texto, true, true, [], 0],
    ['an attachment whose row another window deleted first', adjunto, false, false, ['GET', 'DELETE'], 0],
    ['a text another window deleted first', texto, false, false, [], 0],
  ])('%s: one deletion, at most one notice, no failure', async (_n, fila, guardada, dosVeces, api, avisos) => {
    if (guardada) f.filas.set(fila.id, fila);
    f.apiRespuestas.push(json(200, { items: [{ id: 'a' }] }), json(200, { status: 'trash' }));
    await Promise.all([envio.borrarMensaje(fila, perfil), dosVeces ? envio.borrarMensaje(fila, perfil) : null]);
    expect(f.api.map((x) => x.metodo)).toEqual(api);
    expect(pasos().filter((x) => x === 'DELETE chat_messages')).toHaveLength(1);
    expect(f.log.filter((x) => x.metodo === 'POST').map((x) => x.cuerpo.content)).toEqual(
      avisos ? ['Lucía eliminó un adjunto: plan.pdf'] : [],
    );
    expect(f.filas.has(fila.id)).toBe(false);
  });

  test.each([['system'], ['task'], ['ai_ask_combined']])('refuses a %s row', async (tipo) => {
    await expect(envio.borrarMensaje({ ...adjunto, message_type: tipo }, perfil)).rejects.toThrow('permission');
  });
});

test('mentions: members only, never the sender, once each, case-sensitive, prefix names match', async () => {
  f.miembros = ['u1', 'a', 'am', 'lo'];
  const personas = [
    { id: 'u1', name: 'Lucía', institution_id: 'i1' },
    { id: 'a', name: 'Ana', institution_id: 'i2' },
    { id: 'am', name: 'Ana María', institution_id: 'i1' },
    { id: 'lo', name: 'Lola', institution_id: 'i1' },
    { id: 'x', name: 'Externo', institution_id: 'i1' },
  ];
  const fila = { id: 'm', content: '@Ana María y @Ana María otra vez, @lola, @Lucía, @Externo' };
  await envio.avisarMenciones(perfil, { id: 'c1', name: '' }, fila, personas);
  const avisos = f.log.filter((x) => x.ruta === 'rpc/assistant_notify_user').map((x) => x.cuerpo);
  expect(avisos.map((a) => a.p_recipient_id)).toEqual(['a', 'am']);
  expect(avisos[0]).toMatchObject({
    p_institution_id: 'i2',
    p_type: 'chat_message',
    p_title: 'Lucía te mencionó en el chat',
  });
  expect(avisos[0].p_metadata).toEqual({
    entity_type: 'chat_message',
    entity_id: 'c1',
    mention: true,
    sender: { user_id: 'u1', name: 'Lucía' },
    preview: fila.content,
  });
});

test('the assistant answer comes back as text; its scripts never run', async () => {
  const real = globalThis.fetch;
  globalThis.__corrio = false;
  globalThis.fetch = async () =>
    new Response(
      JSON.stringify({
        html: '<p>a <b>b</b> &amp; c</p><script>globalThis.__corrio = true</script><img src=x onerror="globalThis.__corrio=true">',
      }),
      { status: 200 },
    );
  try {
    expect(await envio.preguntarAsistente(perfil, { id: 'c1' }, '¿qué?')).toBe('a b & c');
    await esperarColas();
    expect(globalThis.__corrio).toBe(false);
    globalThis.fetch = async () => new Response('{}', { status: 502 });
    await expect(envio.preguntarAsistente(perfil, { id: 'c1' }, 'x')).rejects.toThrow('ask');
  } finally {
    globalThis.fetch = real;
  }
});
