// @vitest-environment node
// Upload, reconcile, links and cloud files against the stand-in backend, read through its
// request log and its rows.
import { afterAll, beforeEach, describe, expect, test, vi } from 'vitest';

const sb = await vi.hoisted(async () => (await import('../pruebas/standin.js')).iniciarStandin());
const s = vi.hoisted(() => ({ compresion: null, trasInsertar: null }));
vi.mock('../nucleo/ajustes.js', async () => (await import('../pruebas/standin.js')).ajustesDe(sb));
vi.mock('../nucleo/backend.js', async (original) =>
  (await import('../pruebas/standin.js')).backendDe(sb, await original()),
);
// A test may act right after a message row is stored, before the upload goes on.
vi.mock('../mensajeria/envio.js', async (original) => {
  const real = await original();
  return {
    ...real,
    insertarMensaje: async (...a) => {
      const fila = await real.insertarMensaje(...a);
      await s.trasInsertar?.();
      return fila;
    },
  };
});
vi.mock('./image_compress.js', () => ({
  compressImageForUpload: async (f) => (s.compresion ? s.compresion(f) : { file: f, width: 0, height: 0 }),
}));

const { cadaPruebaCon } = await import('../pruebas/standin.js');
const { LIMITE_ADJUNTO, PLAZO_SUBIDA, SUBIDAS_A_LA_VEZ, conciliarAdjunto, subirAdjunto, tipoAdjuntoValido } =
  await import('./adjuntos.js');
const { adjuntarDeNube, archivosSeleccionables, bucketSeguro, rutaSegura, urlAdjunto } = await import('./enlaces.js');

const x = cadaPruebaCon(sb);
afterAll(() => sb.detener());
let ids;
let perfil;
let chat;

beforeEach(() => {
  ({ ids, perfil } = x);
  s.compresion = null;
  s.trasInsertar = null;
  chat = { id: ids.chats.obra };
});

const pdf = (n = 1234, nombre = 'Informe.pdf') =>
  new File([new Uint8Array(n).fill(65)], nombre, { type: 'application/pdf' });
// The push and the summary leave after the answer, through the stand-in: allow a loaded machine.
const ESPERA_SERVIDOR = { timeout: 10_000 };
const fila = async (id) => (await sb.control.leer('chat_messages', { id: `eq.${id}` }))[0];
const registroApi = (metodo) => sb.control.registro({ servicio: 'api', metodo });
const subidas = async () => (await registroApi('POST')).filter((x) => x.ruta.endsWith('/upload'));
const fallarSubida = (regla) =>
  sb.control.fallar({ servicio: 'api', metodo: 'POST', ruta: '/storage/families/chat_message/*', ...regla });

// A completed reference under a message id, as another upload of the same file would leave it.
async function referenciaCompleta(mensajeId) {
  const a = await sb.control.archivo({
    file_name: 'Informe.pdf',
    mime_type: 'application/pdf',
    base64: 'QUJD',
    institution_id: sb.empresa,
    bucket: 'chat-attachments',
    storage_path: `chat_message/${mensajeId}/x-Informe.pdf`,
  });
  return { archivo: a, referencia: await sb.control.referencia({ source_file_id: a.id, entity_id: mensajeId }) };
}

describe('type and size', () => {
  test.each([
    ['image/jpeg', true],
    ['TEXT/PLAIN', true],
    ['video/mp4', true],
    ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', true],
    ['', false],
    [undefined, false],
    ['application/zip', false],
    ['image/svg+xml', false],
    [' text/plain', false],
  ])('%s → %s', (tipo, ok) => {
    expect(tipoAdjuntoValido(tipo)).toBe(ok);
  });

  test('a refused type or a file to send over 50 MB writes nothing', async () => {
    const zip = new File(['x'], 'a.zip', { type: 'application/zip' });
    await expect(subirAdjunto(perfil, chat, zip)).rejects.toThrow('file-type-unsupported');
    // The compressor may give back a bigger file than the chosen one (an image always scaled).
    s.compresion = () => ({
      file: { name: 'foto.jpg', type: 'image/jpeg', size: LIMITE_ADJUNTO + 1 },
      width: 1,
      height: 1,
    });
    await expect(subirAdjunto(perfil, chat, new File(['x'], 'foto.png', { type: 'image/png' }))).rejects.toThrow(
      'file-too-big',
    );
    expect(await sb.control.registro({})).toEqual([]);
  });
});

describe('subirAdjunto', () => {
  test('happy path: placeholder, one multipart upload (file, then upload_id), exact final metadata, summary and push', async () => {
    const r = await subirAdjunto(perfil, chat, pdf());
    const g = await fila(r.id);
    expect(g.content).toBe('📎 [Informe.pdf](#)');
    expect(g.message_type).toBe('text');
    const ruta = g.metadata.storage_path;
    expect(ruta).toMatch(new RegExp(`^chat_message/${r.id}/`));
    expect(g.metadata).toEqual({
      uploading: false,
      file_name: 'Informe.pdf',
      file_size: 1234,
      mime_type: 'application/pdf',
      provider: 'supabase',
      reference_id: expect.any(String),
      storage_file_id: expect.any(String),
      storage_path: ruta,
      storage_bucket: 'chat-attachments',
      attachment_storage_path: ruta,
      attachment_bucket: 'chat-attachments',
      uploaded_by: perfil.userId,
      institution_id: perfil.institutionId,
    });
    expect(r).toEqual(g);
    const [subida] = await subidas();
    expect(subida.ruta).toBe(`/storage/families/chat_message/${r.id}/upload`);
    const cuerpo = subida.cuerpo;
    const iArchivo = cuerpo.indexOf('name="file"; filename="Informe.pdf"');
    const iId = cuerpo.indexOf('name="upload_id"');
    expect(iArchivo).toBeGreaterThan(-1);
    expect(iId).toBeGreaterThan(iArchivo);
    expect(cuerpo.slice(iId)).toContain('\r\n\r\n' + r.id + '\r\n');
    // The placeholder went in first, then the one update.
    const escrituras = (await sb.control.registro({ servicio: 'backend', ruta: '/rest/v1/chat_messages' })).map(
      (x) => x.metodo,
    );
    expect(escrituras.filter((m) => m !== 'GET')).toEqual(['POST', 'PATCH']);
    await vi.waitFor(async () => {
      const [h] = await sb.control.leer('chat_threads', { id: `eq.${chat.id}` });
      expect(h.last_message).toBe('📎 [Informe.pdf](#)');
      expect(h.last_sender_name).toBe('Lucía Fernández');
      expect((await sb.control.avisos()).map((a) => a.cuerpo.message_id)).toEqual([r.id]);
    }, ESPERA_SERVIDOR);
  });

  test('an image: type "image", empty text, sent type and size, the module’s width and height; chosen name kept', async () => {
    s.compresion = () => ({
      file: new File([new Uint8Array(500)], 'foto.jpg', { type: 'image/jpeg' }),
      width: 2048,
      height: 1536,
    });
    const r = await subirAdjunto(perfil, chat, new File([new Uint8Array(900)], 'foto.png', { type: 'image/png' }));
    expect(r.message_type).toBe('image');
    expect(r.content).toBe('');
    expect(r.metadata).toMatchObject({
      file_name: 'foto.png',
      mime_type: 'image/jpeg',
      file_size: 500,
      attachment_width: 2048,
      attachment_height: 1536,
    });
    expect((await subidas())[0].cuerpo).toContain('filename="foto.jpg"');
  });

  test('a 2xx answer that is not "completed", with a completed reference under the id → that reference, no error', async () => {
    const id = crypto.randomUUID();
    const { referencia } = await referenciaCompleta(id);
    await fallarSubida({ estado: 200, cuerpo: { status: 'processing', id: 'x' } });
    const r = await subirAdjunto(perfil, chat, pdf(), {}, id);
    expect(r.id).toBe(id);
    expect(r.metadata).toMatchObject({
      uploading: false,
      reference_id: referencia.id,
      file_size: 3,
      provider: 'supabase',
    });
    expect((await fila(id)).metadata.reference_id).toBe(referencia.id);
  });

  test.each([
    ['refused', { estado: 500 }],
    ['2xx without storage_file_id', { estado: 200, cuerpo: { status: 'completed', id: 'r1' } }],
    ['cut in transit', { cortar: true }],
  ])('upload %s and no completed reference → placeholder deleted, error', async (_n, regla) => {
    await fallarSubida(regla);
    const id = crypto.randomUUID();
    await expect(subirAdjunto(perfil, chat, pdf(), {}, id)).rejects.toThrow();
    expect(await fila(id)).toBeUndefined();
    expect(await sb.control.avisos()).toEqual([]);
  });

  test('with every transfer stalled a further file’s placeholder is there at once; a stalled transfer fails at its time limit', async () => {
    const antes = { ...PLAZO_SUBIDA };
    // Long enough for four placeholders to go in on a busy machine first.
    PLAZO_SUBIDA.minimoMs = 6000;
    try {
      await fallarSubida({ retraso: 60_000, estado: 503, veces: SUBIDAS_A_LA_VEZ });
      const subidasEnMarcha = Array.from({ length: SUBIDAS_A_LA_VEZ + 1 }, (_, i) =>
        subirAdjunto(perfil, chat, pdf(100, `f${i}.pdf`)).then(
          (r) => r.metadata.file_name,
          () => 'fallo',
        ),
      );
      const delChat = () => sb.control.leer('chat_messages', { thread_id: `eq.${chat.id}` });
      await vi.waitFor(async () => expect(await delChat()).toHaveLength(SUBIDAS_A_LA_VEZ + 1), {
        timeout: 5000,
        interval: 50,
      });
      const resultados = await Promise.all(subidasEnMarcha);
      expect(resultados.filter((r) => r === 'fallo')).toHaveLength(SUBIDAS_A_LA_VEZ);
      const [completa] = resultados.filter((r) => r !== 'fallo');
      // the stalled ones' placeholders went; the file that waited for a turn went up
      expect((await delChat()).map((f) => [f.metadata.file_name, f.metadata.uploading])).toEqual([[completa, false]]);
    } finally {
      Object.assign(PLAZO_SUBIDA, antes);
    }
  });

  test('a repeat with the id of a completed message gives it back: no upload, no summary, no push', async () => {
    const r = await subirAdjunto(perfil, chat, pdf());
    await vi.waitFor(async () => expect(await sb.control.avisos()).toHaveLength(1), ESPERA_SERVIDOR);
    await sb.control.vaciarRegistro();
    const otra = await subirAdjunto(perfil, chat, pdf(99), {}, r.id);
    expect(otra).toEqual(await fila(r.id));
    await new Promise((f) => setTimeout(f, 200));
    expect(await registroApi()).toEqual([]);
    expect(await sb.control.registro({ servicio: 'backend', ruta: '/rest/v1/chat_threads' })).toEqual([]);
    expect(await sb.control.avisos()).toHaveLength(1);
  });

  test('final update fails → the error; the placeholder stays and a later load completes it', async () => {
    await sb.control.fallar({ servicio: 'backend', tabla: 'chat_messages', op: 'update', estado: 500, veces: 1 });
    const id = crypto.randomUUID();
    await expect(subirAdjunto(perfil, chat, pdf(), {}, id)).rejects.toBeTruthy();
    const quedo = await fila(id);
    expect(quedo.metadata.uploading).toBe(true);
    const c = await conciliarAdjunto(quedo, false, perfil.userId);
    expect(c.metadata).toMatchObject({ uploading: false, provider: 'supabase', file_size: 1234 });
    expect((await fila(id)).metadata.uploading).toBe(false);
  });
});

describe('the window changes users while an upload is under way', () => {
  test.each([
    ['a file', () => pdf()],
    ['an image', () => new File([new Uint8Array(64).fill(1)], 'foto.png', { type: 'image/png' })],
  ])(
    '%s whose row was stored for Lucía never goes up under Martín’s session; it fails for her',
    async (_c, archivo) => {
      s.trasInsertar = async () => {
        s.trasInsertar = null;
        await sb.entrar('martin');
      };
      await expect(subirAdjunto(perfil, chat, archivo())).rejects.toThrow();
      expect(await subidas()).toEqual([]);
    },
  );
});

describe('conciliarAdjunto', () => {
  async function placeholder(id, extra = {}) {
    const [f] = await sb.control.insertar('chat_messages', {
      id,
      thread_id: chat.id,
      sender_id: perfil.userId,
      sender_name: 'Lucía Fernández',
      message_type: 'text',
      content: '📎 [Informe.pdf](#)',
      metadata: { uploading: true, file_name: 'Informe.pdf', file_size: 1234, mime_type: 'application/pdf', ...extra },
    });
    return f;
  }

  test('another member completes the row in memory and writes nothing', async () => {
    const id = crypto.randomUUID();
    const p = await placeholder(id);
    const { referencia } = await referenciaCompleta(id);
    await sb.entrar('martin', { empresa: sb.empresa });
    await sb.control.vaciarRegistro();
    const c = await conciliarAdjunto(p, false, ids.personas.martin);
    expect(c.metadata).toMatchObject({ uploading: false, reference_id: referencia.id });
    expect((await sb.control.registro({ servicio: 'backend' })).filter((x) => x.metodo !== 'GET')).toEqual([]);
    expect((await fila(id)).metadata.uploading).toBe(true);
  });

  test('a reconcile from a stale placeholder after the final update keeps the uploader’s keys', async () => {
    s.compresion = () => ({
      file: new File([new Uint8Array(10)], 'f.jpg', { type: 'image/jpeg' }),
      width: 40,
      height: 30,
    });
    const id = crypto.randomUUID();
    const r = await subirAdjunto(perfil, chat, new File(['x'], 'f.jpg', { type: 'image/jpeg' }), {}, id);
    const viejo = { ...r, metadata: { uploading: true, file_name: 'f.jpg', file_size: 10, mime_type: 'image/jpeg' } };
    const c = await conciliarAdjunto(viejo, false, perfil.userId);
    expect(c).toEqual(await fila(id));
    expect(c.metadata).toMatchObject({
      uploaded_by: perfil.userId,
      institution_id: perfil.institutionId,
      attachment_width: 40,
      attachment_height: 30,
    });
  });

  test('a placeholder deleted between the listing of its references and its update comes back unchanged, never null', async () => {
    const id = crypto.randomUUID();
    const p = await placeholder(id);
    await referenciaCompleta(id);
    await sb.control.borrar('chat_messages', { id: `eq.${id}` });
    expect(await conciliarAdjunto(p, false, perfil.userId)).toBe(p);
  });

  test.each([
    ['delete mode, the sender', true, 'lucia', null],
    ['delete mode off', false, 'lucia', 'igual'],
    ['delete mode, another member', true, 'martin', 'igual'],
  ])('no completed reference: %s', async (_n, borrar, quien, esperado) => {
    const id = crypto.randomUUID();
    const p = await placeholder(id);
    const r = await conciliarAdjunto(p, borrar, ids.personas[quien]);
    if (esperado === null) {
      expect(r).toBeNull();
      expect(await fila(id)).toBeUndefined();
    } else {
      expect(r).toBe(p);
      expect(await fila(id)).toBeTruthy();
    }
  });
});

describe('urlAdjunto', () => {
  const bases = { storage_path: 'chat_message/a/b.pdf', storage_bucket: 'chat-attachments' };
  const mensaje = (metadata) => ({ id: crypto.randomUUID(), metadata });

  test('with reference_id only the reference’s link is asked for', async () => {
    const r = await subirAdjunto(perfil, chat, pdf());
    await vi.waitFor(async () => expect(await sb.control.avisos()).toHaveLength(1), ESPERA_SERVIDOR);
    await sb.control.vaciarRegistro();
    const url = await urlAdjunto(r);
    expect(url).toMatch(new RegExp('^' + sb.apiSkiro + '/archivos/'));
    const rutas = (await sb.control.registro({})).map((x) => `${x.metodo} ${x.ruta}`);
    expect(rutas).toEqual([`GET /storage/families/references/${r.metadata.reference_id}/open`]);
    expect(await (await fetch(url)).text()).toBe('A'.repeat(1234));
  });

  test('storage file id refused → bucket and path (attachment_ keys first) → the one reference', async () => {
    // a file stored under a message of the chat, which the user may therefore read
    const duena = (
      await sb.control.insertar('chat_messages', {
        thread_id: chat.id,
        sender_id: perfil.userId,
        sender_name: 'x',
        content: 'b.pdf',
      })
    )[0].id;
    const ruta = `chat_message/${duena}/b.pdf`;
    const a = await sb.control.archivo({
      file_name: 'b.pdf',
      mime_type: 'application/pdf',
      base64: 'QUJD',
      bucket: 'chat-attachments',
      storage_path: ruta,
    });
    await sb.control.referencia({ source_file_id: a.id, entity_id: duena });
    const m = mensaje({
      storage_file_id: crypto.randomUUID(),
      attachment_storage_path: ruta,
      storage_path: 'otro/c.pdf',
      storage_bucket: 'chat-attachments',
    });
    const url = await urlAdjunto(m);
    expect(url).toContain(`/storage/v1/object/sign/chat-attachments/${ruta}?token=`);
    expect(await (await fetch(url)).text()).toBe('ABC');
    const sinRuta = mensaje({ storage_file_id: a.id });
    expect(await urlAdjunto(sinRuta)).toMatch(new RegExp('^' + sb.apiSkiro + '/archivos/' + a.id));
  });

  test.each([
    ['..', { storage_path: 'x/../../rest/v1/rpc/x', storage_bucket: 'b' }],
    ['%2e%2e', { storage_path: 'x/%2e%2e/%2e%2e/rest/v1/chat_messages', storage_bucket: 'b' }],
    ['backslash', { storage_path: 'x\\..\\..\\rest', storage_bucket: 'b' }],
    ['question mark', { storage_path: 'x/y?select=*', storage_bucket: 'b' }],
    ['number sign', { storage_path: 'x/y#z', storage_bucket: 'b' }],
    ['control character', { storage_path: 'x/\ny', storage_bucket: 'b' }],
    ['empty segment', { storage_path: 'x//y', storage_bucket: 'b' }],
    ['bucket with a slash', { storage_path: 'y', storage_bucket: '../rest' }],
    ['bucket starting with a dot', { storage_path: 'y', storage_bucket: '.b' }],
  ])('unsafe %s: no signing request, the references decide', async (_n, meta) => {
    const m = mensaje(meta);
    await expect(urlAdjunto(m)).rejects.toThrow('reference');
    const backend = await sb.control.registro({ servicio: 'backend' });
    expect(backend.filter((x) => !x.ruta.startsWith('/auth/'))).toEqual([]);
    expect((await registroApi('GET')).map((x) => x.ruta)).toEqual(['/storage/families/references']);
  });

  test('safe keys still sign under /storage/v1/object/sign/<bucket>/ only', async () => {
    await expect(urlAdjunto(mensaje(bases))).rejects.toThrow('reference');
    const backend = (await sb.control.registro({ servicio: 'backend' })).filter((x) => !x.ruta.startsWith('/auth/'));
    expect(backend.map((x) => `${x.metodo} ${x.ruta}`)).toEqual([
      'POST /storage/v1/object/sign/chat-attachments/chat_message/a/b.pdf',
    ]);
    expect(rutaSegura('a/b.c/d')).toBe(true);
    expect(bucketSeguro('chat-attachments')).toBe(true);
  });

  test('without reference_id the references must number exactly one', async () => {
    const m = mensaje({ uploading: true });
    await sb.control.insertar('chat_messages', {
      id: m.id,
      thread_id: chat.id,
      sender_id: perfil.userId,
      sender_name: 'x',
      content: 'x',
      metadata: m.metadata,
    });
    await referenciaCompleta(m.id);
    expect(await urlAdjunto(m)).toMatch(/\/archivos\//);
    await referenciaCompleta(m.id);
    await expect(urlAdjunto(m)).rejects.toThrow('reference');
  });
});

describe('cloud files', () => {
  const ruta = '/storage/selectable-files';
  test('first provider refused → Drive still listed; items carry source_file_id', async () => {
    await sb.control.archivo({
      file_name: 'Informe.pdf',
      provider: 'google_drive',
      mime_type: 'application/pdf',
      base64: 'QQ==',
      institution_id: sb.empresa,
    });
    await sb.control.fallar({ servicio: 'api', metodo: 'GET', ruta, estado: 500, veces: 1 });
    const lista = await archivosSeleccionables();
    expect(lista.map((x) => [x.file_name, x.provider, x.source_file_id === x.id])).toEqual([
      ['Informe.pdf', 'google_drive', true],
    ]);
  });

  test('a cursor already used stops; endless new cursors stop at 100 pages', async () => {
    await sb.control.fallar({
      servicio: 'api',
      metodo: 'GET',
      ruta,
      estado: 200,
      cuerpo: { items: [{ id: 'a' }], next_cursor: 'c1' },
      veces: 3,
    });
    await sb.control.fallar({
      servicio: 'api',
      metodo: 'GET',
      ruta,
      estado: 200,
      cuerpo: { items: [], next_cursor: null },
      veces: 1,
    });
    const lista = await archivosSeleccionables();
    // page 1 (no cursor) → c1; page 2 (c1) → c1 again: stop. Drive: c1, then the end.
    expect(lista).toHaveLength(3);
    const consultas = (await registroApi('GET')).map((x) => x.consulta);
    expect(consultas).toEqual([
      '?provider=supabase&limit=50',
      '?provider=supabase&limit=50&cursor=c1',
      '?provider=google_drive&limit=50',
      '?provider=google_drive&limit=50&cursor=c1',
    ]);
    await sb.control.limpiarFallos();
    await sb.control.vaciarRegistro();
    // A fresh cursor every page: the listing gives up after 100 pages per provider.
    await Promise.all(
      Array.from({ length: 200 }, (_, i) =>
        sb.control.fallar({
          servicio: 'api',
          metodo: 'GET',
          ruta,
          estado: 200,
          cuerpo: { items: [], next_cursor: 'k' + i },
          veces: 1,
        }),
      ),
    );
    await archivosSeleccionables();
    expect((await registroApi('GET')).length).toBe(200);
  });

  test('adjuntarDeNube: success replaces the metadata whole; a second call while it runs makes no second message', async () => {
    const a = await sb.control.archivo({
      file_name: 'Plano.png',
      provider: 'supabase',
      mime_type: 'image/png',
      base64: 'QUJD',
      institution_id: sb.empresa,
    });
    const item = {
      id: a.id,
      source_file_id: a.id,
      file_name: 'Plano.png',
      mime_type: 'image/png',
      file_size: 3,
      provider: 'supabase',
    };
    const [uno, dos] = await Promise.all([adjuntarDeNube(perfil, chat, item), adjuntarDeNube(perfil, chat, item)]);
    expect([uno, dos]).toEqual([true, false]);
    const filas = await sb.control.leer('chat_messages', { thread_id: `eq.${chat.id}` });
    expect(filas).toHaveLength(1);
    expect(filas[0].message_type).toBe('image');
    expect(filas[0].content).toBe('');
    expect(filas[0].metadata).toEqual({
      uploading: false,
      file_name: 'Plano.png',
      mime_type: 'image/png',
      file_size: 3,
      provider: 'supabase',
      source_file_id: a.id,
      reference_id: expect.any(String),
    });
    expect(await sb.control.avisos()).toEqual([]);
  });

  test('adjuntarDeNube: link refused → the error, placeholder deleted', async () => {
    await sb.control.fallar({ servicio: 'api', metodo: 'POST', ruta: '/storage/families/references', estado: 403 });
    const item = {
      id: 'd1',
      source_file_id: 'd1',
      file_name: 'Acta.pdf',
      mime_type: 'application/pdf',
      provider: 'google_drive',
    };
    await expect(adjuntarDeNube(perfil, chat, item)).rejects.toThrow('link');
    expect(await sb.control.leer('chat_messages', { thread_id: `eq.${chat.id}` })).toEqual([]);
  });
});
