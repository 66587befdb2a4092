// The attachments' fixture keys: a message's `adjunto` and `voz`, and `archivosNube`, stored as
// an upload and the platform's file service would leave them; and the demo's attachments.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { instancia, LUCIA } from './ayuda.js';

let inst;
before(async () => {
  inst = await instancia({ demo: false });
});
after(async () => {
  await inst.detener();
});

const CLAVE = 'Prueba-adjuntos-2026';

test('fixture keys: a file and a voice note as completed attachments, cloud files in the listing', async () => {
  const ids = await inst.control.sembrar({
    empresas: [{ clave: 'andina', name: 'Constructora Andina' }],
    personas: [{ clave: 'lucia', name: 'Lucía', email: LUCIA, password: CLAVE, empresa: 'andina' }],
    chats: [
      {
        clave: 'obra',
        empresa: 'andina',
        tipo: 'project',
        name: 'Obra',
        miembros: ['lucia'],
        mensajes: [
          {
            clave: 'pdf',
            de: 'lucia',
            texto: '',
            adjunto: { archivo: 'Acta.pdf', tipo: 'application/pdf', datos: 'hola' },
          },
          { clave: 'nota', de: 'lucia', texto: '', voz: { segundos: 1.5, transcript: 'buenos días' } },
        ],
      },
    ],
    archivosNube: [
      { empresa: 'andina', provider: 'supabase', file_name: 'Informe.pdf', mime_type: 'application/pdf' },
      { empresa: 'andina', provider: 'google_drive', file_name: 'Plano.jpg', mime_type: 'image/jpeg' },
    ],
  });
  const [pdf] = await inst.control.leer('chat_messages', { id: `eq.${ids.mensajes.pdf}` });
  assert.equal(pdf.content, '📎 [Acta.pdf](#)');
  assert.deepEqual(Object.keys(pdf.metadata).sort(), [
    'attachment_bucket',
    'attachment_storage_path',
    'file_name',
    'file_size',
    'institution_id',
    'mime_type',
    'provider',
    'reference_id',
    'storage_bucket',
    'storage_file_id',
    'storage_path',
    'uploaded_by',
    'uploading',
  ]);
  assert.equal(pdf.metadata.uploading, false);
  assert.equal(pdf.metadata.uploaded_by, ids.personas.lucia);

  const { access_token: token } = await inst.control.sesion(LUCIA);
  const api = (ruta) =>
    fetch(inst.apiSkiro + ruta, {
      headers: { Authorization: 'Bearer ' + token, 'x-skiro-institution-id': ids.empresas.andina },
    });
  const refs = await (await api(`/storage/families/references?entity_type=chat_message&entity_id=${pdf.id}`)).json();
  assert.deepEqual(
    refs.items.map((r) => [r.id, r.status]),
    [[pdf.metadata.reference_id, 'completed']],
  );
  const { url } = await (await api(`/storage/families/references/${pdf.metadata.reference_id}/open`)).json();
  assert.equal(await (await fetch(url)).text(), 'hola');

  const [nota] = await inst.control.leer('chat_messages', { id: `eq.${ids.mensajes.nota}` });
  assert.equal(nota.content, '📎 [Nota de voz](#)');
  assert.deepEqual(
    [nota.metadata.voice_note, nota.metadata.duration_ms, nota.metadata.transcript, nota.metadata.transcript_lang],
    [true, 1500, 'buenos días', 'es'],
  );
  const wav = Buffer.from(
    await (
      await fetch((await (await api(`/storage/families/references/${nota.metadata.reference_id}/open`)).json()).url)
    ).arrayBuffer(),
  );
  assert.equal(wav.length, 44 + 2 * 24000);
  assert.deepEqual(
    [
      wav.toString('ascii', 0, 4),
      wav.readUInt32LE(24),
      wav.readUInt16LE(22),
      wav.readUInt16LE(34),
      wav.readUInt32LE(40),
    ],
    ['RIFF', 16000, 1, 16, 48000],
  );

  const nube = async (p) =>
    (await (await api(`/storage/selectable-files?provider=${p}&limit=50`)).json()).items.map((x) => x.file_name);
  assert.ok((await nube('supabase')).includes('Informe.pdf'));
  assert.deepEqual(await nube('google_drive'), ['Plano.jpg']);
});

test('a message with an attachment key but no clave is refused', async () => {
  await inst.control.reiniciar();
  await assert.rejects(
    inst.control.sembrar({
      empresas: [{ clave: 'a', name: 'A' }],
      personas: [{ clave: 'p', name: 'P', email: 'p@a.test', password: CLAVE, empresa: 'a' }],
      chats: [
        {
          clave: 'c',
          empresa: 'a',
          tipo: 'project',
          name: 'C',
          miembros: ['p'],
          mensajes: [{ de: 'p', texto: '', voz: { segundos: 1 } }],
        },
      ],
    }),
    /clave/,
  );
});

test('the demo: a photo, a schedule and two voice notes in "Obra Mirador"; five files to link', async () => {
  const ids = await inst.control.reiniciar({ demo: true });
  const filas = (
    await inst.control.leer('chat_messages', { thread_id: `eq.${ids.chats.obra}`, order: 'created_at.asc' })
  ).filter((f) => f.metadata?.file_name);
  assert.deepEqual(
    filas.map((f) => [f.sender_name, f.metadata.file_name, f.message_type, Boolean(f.metadata.transcript)]),
    [
      ['Diego Herrera', 'encofrado.jpg', 'image', false],
      ['Sofía Ramírez', 'Cronograma.pdf', 'text', false],
      ['Diego Herrera', 'Nota de voz.wav', 'text', true],
      ['Martín Gómez', 'Nota de voz.wav', 'text', false],
    ],
  );
  const { access_token: token } = await inst.control.sesion(LUCIA);
  const api = (ruta) =>
    fetch(inst.apiSkiro + ruta, {
      headers: { Authorization: 'Bearer ' + token, 'x-skiro-institution-id': ids.empresas.andina },
    });
  const cuantos = async (p) =>
    (await (await api(`/storage/selectable-files?provider=${p}&limit=50`)).json()).items.filter(
      (x) => !x.file_name.includes('Nota de voz') && !['encofrado.jpg', 'Cronograma.pdf'].includes(x.file_name),
    ).length;
  assert.deepEqual([await cuantos('supabase'), await cuantos('google_drive')], [3, 2]);
  const foto = filas[0];
  const { url } = await (await api(`/storage/families/references/${foto.metadata.reference_id}/open`)).json();
  const r = await fetch(url);
  assert.equal(r.headers.get('content-type'), 'image/jpeg');
  const b = Buffer.from(await r.arrayBuffer());
  assert.deepEqual([b[0], b[1]], [0xff, 0xd8]);
});
