// Fixture keys of the attachments. On a message (which needs a `clave`):
//   adjunto: { archivo, tipo, datos?, ancho?, alto? }  a stored file with its completed reference
//   voz: { segundos, transcript?, transcript_lang? }     a voice note (16 kHz WAV made here)
// At the top level:
//   archivosNube: [{ empresa, provider, file_name, mime_type, datos? }]  files for the cloud picker
import { crearPlataforma } from '../plataforma.js';
import { datosDe, wavTono } from '../archivos-generados.js';

const { guardarArchivo } = crearPlataforma({});

export default async function sembrarAdjuntos({ c, f, ids, buscar }) {
  for (const ch of f.chats ?? []) {
    for (const m of ch.mensajes ?? []) {
      if (!m.adjunto && !m.voz) continue;
      if (!m.clave) throw new Error('sembrar: un mensaje con adjunto o voz necesita «clave»');
      const id = buscar('mensajes', m.clave);
      const empresa = buscar('empresas', ch.empresa);
      const fila = (await c.query('select sender_id, created_at from chat_messages where id = $1', [id])).rows[0];
      const voz = m.voz;
      const nombre = voz ? 'Nota de voz.wav' : m.adjunto.archivo;
      const tipo = voz ? 'audio/wav' : m.adjunto.tipo;
      const datos = voz ? wavTono(voz.segundos ?? 2) : datosDe(m.adjunto.datos, nombre, tipo);
      const imagen = !voz && tipo.startsWith('image/');
      const a = await guardarArchivo(c, {
        institucion: empresa,
        nombre,
        tipo,
        datos,
        bucket: 'chat-attachments',
        ruta: `chat_message/${id}/${Date.now()}-${nombre}`,
      });
      const r = await c.query(
        `insert into interno.referencias (status, provider, source_file_id, storage_file_id, entity_type, entity_id, upload_id)
          values ('completed', 'supabase', $1::text, $1::uuid, 'chat_message', $2, $2) returning id`,
        [a.id, id],
      );
      const metadata = {
        uploading: false,
        file_name: nombre,
        file_size: datos.length,
        mime_type: tipo,
        provider: 'supabase',
        reference_id: r.rows[0].id,
        storage_file_id: a.id,
        storage_path: a.storage_path,
        storage_bucket: a.bucket,
        attachment_storage_path: a.storage_path,
        attachment_bucket: a.bucket,
        uploaded_by: fila.sender_id,
        institution_id: empresa,
      };
      if (m.adjunto?.ancho && m.adjunto?.alto)
        Object.assign(metadata, { attachment_width: m.adjunto.ancho, attachment_height: m.adjunto.alto });
      if (voz) {
        Object.assign(metadata, { voice_note: true, duration_ms: Math.round((voz.segundos ?? 2) * 1000) });
        if (voz.transcript)
          Object.assign(metadata, { transcript: voz.transcript, transcript_lang: voz.transcript_lang ?? 'es' });
      }
      const contenido = imagen ? '' : voz ? '📎 [Nota de voz](#)' : `📎 [${nombre}](#)`;
      await c.query('update chat_messages set message_type = $2, content = $3, metadata = $4 where id = $1', [
        id,
        imagen ? 'image' : 'text',
        contenido,
        metadata,
      ]);
      await c.query('update chat_threads set last_message = left($3, 100) where id = $1 and last_message_at = $2', [
        buscar('chats', ch.clave ?? ch.name),
        fila.created_at,
        contenido,
      ]);
    }
  }
  for (const x of f.archivosNube ?? []) {
    const tipo = x.mime_type ?? 'application/octet-stream';
    await guardarArchivo(c, {
      institucion: buscar('empresas', x.empresa),
      proveedor: x.provider ?? 'supabase',
      nombre: x.file_name,
      tipo,
      datos: datosDe(x.datos, x.file_name, tipo),
      bucket: x.provider === 'google_drive' ? 'google-drive' : 'files',
      ruta: `files/${ids.empresas[x.empresa]}/${x.file_name}`,
    });
  }
}
