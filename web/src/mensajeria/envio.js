// @ts-check
// The message writer: inserts that can be repeated safely, edits, deletions,
// and the side effects of a new message.
import { clienteBackend, pedirApi, sinReintentoPropio } from '../nucleo/backend.js';
import { apiSkiro, servicioAsistente } from '../nucleo/ajustes.js';
import { cortar, nuevoId } from './texto.js';
import { intentar } from '../nucleo/fallos.js';

// Like datosDe, but the thrown error carries the HTTP status, which the
// outbox needs to tell a refusal from a passing failure.
export function datosConEstado(resultado) {
  const error = resultado?.error;
  if (error) {
    if (error.status == null && resultado.status != null) {
      intentar('estado de un error congelado', () => {
        error.status = resultado.status;
      });
    }
    throw error;
  }
  return resultado?.data;
}

// The library would repeat a failed look-up for seconds; a send without a
// network must reach the outbox at once, and the outbox repeats it anyway.
function buscarPorId(id) {
  return sinReintentoPropio(clienteBackend().from('chat_messages').select('*').eq('id', id).maybeSingle());
}

// `antes`: a look-up of the caller's that must answer before anything is inserted; it runs
// beside this one's, so a send waits one round trip for both instead of two.
export async function insertarMensaje(fila, { antes = null } = {}) {
  const id = fila.id ? String(fila.id) : nuevoId();
  const [previa] = await Promise.all([buscarPorId(id).then(datosConEstado), antes]);
  if (previa) return previa;
  const r = await clienteBackend()
    .from('chat_messages')
    .insert({ ...fila, id })
    .select('*')
    .single();
  if (!r.error) return r.data;
  // the insert's error is the one that counts
  const otra = (await intentar('búsqueda tras un alta fallida', buscarPorId(id)))?.data;
  if (otra) return otra;
  return datosConEstado(r);
}

// The metadata of a new text: the quote of the row it answers, or none.
export function metadatosDeRespuesta(respuesta) {
  return respuesta
    ? {
        reply_to: {
          message_id: respuesta.id,
          sender_name: respuesta.sender_name,
          content: cortar(respuesta.content ?? '', 200),
          message_type: respuesta.message_type,
        },
      }
    : null;
}

export async function enviarMensaje(perfil, chatId, texto, respuesta, clienteId) {
  const contenido = String(texto ?? '').trim();
  if (!contenido) throw new Error('empty');
  const metadata = metadatosDeRespuesta(respuesta);
  // Whether an earlier attempt stored it already: then its side effects are not repeated.
  const yaEstaba = clienteId
    ? sinReintentoPropio(clienteBackend().from('chat_messages').select('id').eq('id', clienteId).maybeSingle()).then(
        (r) => Boolean(datosConEstado(r)),
      )
    : false;
  const fila = await insertarMensaje(
    {
      id: clienteId || nuevoId(),
      thread_id: chatId,
      sender_id: perfil.userId,
      sender_name: perfil.displayName,
      message_type: 'text',
      content: contenido,
      metadata,
    },
    { antes: yaEstaba },
  );
  if (await yaEstaba) return fila;
  actualizarUltimoMensaje(perfil, chatId, fila, contenido);
  intentar('push de un mensaje', () => avisarPush(perfil, chatId, fila));
  return fila;
}

export function actualizarUltimoMensaje(perfil, chatId, fila, texto) {
  intentar('último mensaje del chat', () =>
    clienteBackend()
      .from('chat_threads')
      .update({
        last_message_at: fila.created_at,
        last_message: cortar(texto, 100),
        last_sender_name: perfil.displayName,
      })
      .eq('id', chatId),
  );
}

async function tokenActual() {
  const { data } = await clienteBackend().auth.getSession();
  return data?.session?.access_token || null;
}

export async function avisarPush(perfil, chatId, fila) {
  if (fila.message_type === 'system') return;
  const token = await tokenActual();
  if (!token) return;
  await pedirApi(apiSkiro + '/push/chat', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
    body: JSON.stringify({
      thread_id: chatId,
      sender_id: perfil.userId,
      sender_name: perfil.displayName,
      message_preview: cortar(fila.content ?? '', 200),
      message_id: fila.id,
      message_type: fila.message_type,
    }),
  });
}

export function tieneAdjunto(meta) {
  return Boolean(meta && (meta.reference_id || meta.storage_file_id || meta.uploading));
}

// The bubble offers Edit on exactly the rows this accepts: a button that can only fail
// is worse than none.
export function puedeEditar(fila, perfil) {
  return puedeBorrar(fila, perfil) && !tieneAdjunto(fila.metadata);
}

export function puedeBorrar(fila, perfil) {
  return Boolean(
    fila &&
    perfil &&
    fila.sender_id === perfil.userId &&
    !['system', 'task', 'ai_ask_combined'].includes(fila.message_type) &&
    !String(fila.id).startsWith('synthetic_task_'),
  );
}

export async function editarMensaje(fila, perfil, texto) {
  if (!puedeEditar(fila, perfil)) throw new Error('permission');
  // Keys the server added since the row was loaded (a WhatsApp mark, a
  // finished upload) must survive the edit: start from the stored metadata.
  const actual = datosConEstado(
    await clienteBackend().from('chat_messages').select('metadata').eq('id', fila.id).maybeSingle(),
  );
  const base = actual ? actual.metadata : fila.metadata;
  const metadata = { ...(base && typeof base === 'object' ? base : {}), edited: true };
  datosConEstado(
    await clienteBackend()
      .from('chat_messages')
      .update({ content: String(texto ?? '').trim(), metadata })
      .eq('id', fila.id)
      .eq('sender_id', perfil.userId),
  );
}

// Deletions on their way, by message id: a second call for the same message (a repeated
// confirm) shares the first one's outcome instead of trashing, deleting and announcing again.
const borrandose = new Map();

export function borrarMensaje(fila, perfil) {
  const clave = String(fila?.id);
  const previa = borrandose.get(clave);
  if (previa) return previa;
  const esta = borrarUnaVez(fila, perfil).finally(() => borrandose.delete(clave));
  borrandose.set(clave, esta);
  return esta;
}

async function borrarUnaVez(fila, perfil) {
  if (!puedeBorrar(fila, perfil)) throw new Error('permission');
  const meta = fila.metadata || {};
  const adjunto = tieneAdjunto(meta);
  if (adjunto) {
    const token = await tokenActual();
    if (!token) throw new Error('session');
    const api = apiSkiro;
    const q = new URLSearchParams({ entity_type: 'chat_message', entity_id: fila.id });
    const r = await pedirApi(api + '/storage/families/references?' + q.toString(), {
      headers: { Authorization: 'Bearer ' + token },
    });
    if (!r.ok) throw new Error('reference');
    const items = (await r.json())?.items;
    // A placeholder whose upload never got as far as a reference (the program ended on the
    // way) has no file to trash: only its row goes.
    const sinArchivo =
      Array.isArray(items) && !items.length && meta.uploading && !meta.reference_id && !meta.storage_file_id;
    if (!sinArchivo) {
      if (!Array.isArray(items) || items.length !== 1) throw new Error('reference');
      const b = await pedirApi(api + '/storage/families/references/' + encodeURIComponent(items[0].id), {
        method: 'DELETE',
        headers: { Authorization: 'Bearer ' + token },
      });
      if (!b.ok) throw new Error('reference');
      if ((await b.json())?.status !== 'trash') throw new Error('reference');
    }
  }
  const borradas = datosConEstado(
    await clienteBackend().from('chat_messages').delete().eq('id', fila.id).eq('sender_id', perfil.userId).select('id'),
  );
  // Already gone (deleted from another window): that deletion wrote its notice.
  if (adjunto && Array.isArray(borradas) && borradas.length) {
    datosConEstado(
      await clienteBackend()
        .from('chat_messages')
        .insert({
          thread_id: fila.thread_id,
          sender_id: perfil.userId,
          sender_name: perfil.displayName,
          message_type: 'system',
          content:
            perfil.displayName +
            ' eliminó un adjunto: ' +
            (meta.file_name == null ? 'archivo' : String(meta.file_name)),
          metadata: { action: 'attachment_deleted' },
        }),
    );
  }
}

export async function avisarMenciones(perfil, chat, fila, personas) {
  const miembros =
    datosConEstado(await clienteBackend().from('chat_thread_members').select('user_id').eq('thread_id', chat.id)) || [];
  const ids = new Set(miembros.map((m) => m.user_id));
  const avisados = new Set();
  const contenido = String(fila.content ?? '');
  const resumen = cortar(contenido, 80);
  for (const p of personas || []) {
    if (!p || p.id === perfil.userId || !ids.has(p.id) || avisados.has(p.id)) continue;
    if (!contenido.includes('@' + p.name)) continue;
    avisados.add(p.id);
    datosConEstado(
      await clienteBackend().rpc('assistant_notify_user', {
        p_institution_id: p.institution_id,
        p_recipient_id: p.id,
        p_type: 'chat_message',
        p_title: perfil.displayName + ' te mencionó en ' + (chat.name || 'el chat'),
        p_body: resumen,
        p_metadata: {
          entity_type: 'chat_message',
          entity_id: chat.id,
          mention: true,
          sender: { user_id: perfil.userId, name: perfil.displayName },
          preview: resumen,
        },
      }),
    );
  }
}

export async function preguntarAsistente(perfil, chat, pregunta) {
  const token = await tokenActual();
  if (!token) throw new Error('session');
  const r = await fetch(servicioAsistente + '/chat/ask', {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      Authorization: 'Bearer ' + token,
      'x-skiro-institution-id': perfil.institutionId,
    },
    body: JSON.stringify({
      thread_id: chat.id,
      institution_id: perfil.institutionId,
      user_id: perfil.userId,
      question: pregunta,
    }),
  });
  if (!r.ok) throw new Error('ask');
  const cuerpo = await r.json();
  // DOMParser builds an inert document: scripts in the answer never run.
  const doc = new DOMParser().parseFromString(String(cuerpo?.html ?? ''), 'text/html');
  // Script and style bodies are code, not part of the answer's text.
  for (const el of doc.querySelectorAll('script, style, template')) el.remove();
  return doc.body?.textContent ?? '';
}
