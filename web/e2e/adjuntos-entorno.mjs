// Shared by the attachment and voice-note suites: the demo world reset before each test, and
// an attachment of another member stored as that member's client leaves it.
import { fileURLToPath } from 'node:url';
import { reiniciarDemo } from './suite.mjs';

export const generados = await import(
  fileURLToPath(new URL('../../backend-local/src/archivos-generados.js', import.meta.url))
);

// Closes the windows of the last test, resets the demo, and notes the rows already in
// "Obra Mirador" so a test can tell its own. Gives { ids, previos }.
export async function reiniciarMundo(e, abiertos) {
  const ids = await reiniciarDemo(e, abiertos);
  const previos = new Set(
    (await e.control.leer('chat_messages', { thread_id: `eq.${ids.chats.obra}` })).map((f) => f.id),
  );
  return { ids, previos };
}

// A completed attachment in "Obra Mirador" from `email` (person `clave`): stored file,
// message, reference made with that person's token, completed metadata.
export async function adjuntoDe(e, ids, { email, clave, nombre, tipo, datos, extra = {} }) {
  const { access_token: token } = await e.control.sesion(email);
  const a = await e.control.archivo({
    file_name: nombre,
    mime_type: tipo,
    base64: datos.toString('base64'),
    institution_id: ids.empresas.andina,
  });
  const imagen = tipo.startsWith('image/');
  const contenido = imagen ? '' : extra.voice_note ? '📎 [Nota de voz](#)' : `📎 [${nombre}](#)`;
  const fila = await e.control.mensajeDe({
    thread_id: ids.chats.obra,
    sender_id: ids.personas[clave],
    message_type: imagen ? 'image' : 'text',
    content: contenido,
    metadata: { uploading: true, file_name: nombre, mime_type: tipo, ...extra },
  });
  const r = await fetch(`${e.inst.apiSkiro}/storage/families/references`, {
    method: 'POST',
    headers: {
      Authorization: 'Bearer ' + token,
      'Content-Type': 'application/json',
      'x-skiro-institution-id': ids.empresas.andina,
    },
    body: JSON.stringify({
      provider: 'supabase',
      source_file_id: a.id,
      entity_type: 'chat_message',
      entity_id: fila.id,
    }),
  });
  const ref = await r.json();
  const metadata = {
    ...fila.metadata,
    uploading: false,
    file_size: datos.length,
    provider: 'supabase',
    reference_id: ref.id,
    storage_file_id: a.id,
  };
  await e.control.actualizar('chat_messages', { id: `eq.${fila.id}` }, { metadata });
  return { ...fila, metadata };
}
