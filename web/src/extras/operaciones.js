// Pins, reactions and forwarding of one message.
import { apiSkiro } from '../nucleo/ajustes.js';
import { clienteBackend, datosDe, pedirApi } from '../nucleo/backend.js';
import { actualizarUltimoMensaje, avisarPush, insertarMensaje } from '../mensajeria/envio.js';
import { intentar } from '../nucleo/fallos.js';

export const LIMITE_FIJADOS = 3;
export const MAX_REACCION = 16;
export const REACCIONES_RAPIDAS = ['👍', '❤️', '😂', '😮', '😢', '🙏'];

const SIN_EXTRAS = new Set(['system', 'task', 'taskReactivated', 'ai_ask_combined']);
const SIN_REACCIONES = new Set(['system', 'task', 'ai_ask_combined']);

function sintetica(fila) {
  return String(fila?.id ?? '').startsWith('synthetic_task_');
}

// A row still waiting in the outbox does not exist on the backend yet.
function pendiente(fila) {
  return Boolean(fila?.metadata?.pending);
}

export function admiteExtras(fila) {
  return Boolean(fila) && !SIN_EXTRAS.has(fila.message_type) && !sintetica(fila) && !pendiente(fila);
}

export function admiteReacciones(fila) {
  return Boolean(fila) && !SIN_REACCIONES.has(fila.message_type) && !sintetica(fila) && !pendiente(fila);
}

function falla(palabra) {
  return new Error(palabra);
}

export function puntosDeCodigo(texto) {
  return Array.from(String(texto)).length;
}

// --- pins ---

export async function fijadosChat(chatId) {
  const pins =
    datosDe(await clienteBackend().from('chat_pinned_messages').select('message_id').eq('thread_id', chatId)) || [];
  if (!pins.length) return [];
  const ids = [...new Set(pins.map((p) => p.message_id))];
  const filas = datosDe(await clienteBackend().from('chat_messages').select('id,content').in('id', ids)) || [];
  const contenido = new Map(filas.map((f) => [f.id, f.content ?? '']));
  return pins.map((p) => ({ message_id: p.message_id, content: contenido.get(p.message_id) ?? '' }));
}

export async function fijarMensaje(perfil, fila) {
  if (sintetica(fila)) throw falla('permission');
  const actuales = await fijadosChat(fila.thread_id);
  if (actuales.some((p) => p.message_id === fila.id)) return;
  if (actuales.length >= LIMITE_FIJADOS) throw falla('limit');
  datosDe(
    await clienteBackend()
      .from('chat_pinned_messages')
      .insert({ thread_id: fila.thread_id, message_id: fila.id, pinned_by: perfil.userId }),
  );
}

export async function desfijarMensaje(fila) {
  datosDe(
    await clienteBackend()
      .from('chat_pinned_messages')
      .delete()
      .eq('thread_id', fila.thread_id)
      .eq('message_id', fila.id),
  );
}

// --- reactions ---

// Chat id → ids of its reactions last read: a deletion event may carry only the key.
export const idsReacciones = new Map();

export async function reaccionesChat(chatId) {
  const filas =
    datosDe(await clienteBackend().from('chat_message_reactions').select('*').eq('thread_id', chatId)) || [];
  idsReacciones.set(chatId, new Set(filas.map((f) => f.id)));
  return filas;
}

export async function alternarReaccion(perfil, fila, emoji) {
  const texto = typeof emoji === 'string' ? emoji : '';
  if (!texto || puntosDeCodigo(texto) > MAX_REACCION || !admiteReacciones(fila)) throw falla('reaction');
  const previa = datosDe(
    await clienteBackend()
      .from('chat_message_reactions')
      .select('id')
      .eq('message_id', fila.id)
      .eq('user_id', perfil.userId)
      .eq('emoji', texto)
      .maybeSingle(),
  );
  if (previa) {
    datosDe(
      await clienteBackend().from('chat_message_reactions').delete().eq('id', previa.id).eq('user_id', perfil.userId),
    );
    return;
  }
  const r = await clienteBackend()
    .from('chat_message_reactions')
    .insert({ message_id: fila.id, thread_id: fila.thread_id, user_id: perfil.userId, emoji: texto });
  if (r.error && r.error.code !== '23505') throw r.error;
}

// Whether a change of the reactions table concerns the chat.
export function cambioDelChat(chatId, cambio) {
  if (cambio?.eventType === 'DELETE') {
    const viejo = cambio.old || {};
    if (viejo.thread_id === chatId) return true;
    return viejo.id != null && Boolean(idsReacciones.get(chatId)?.has(viejo.id));
  }
  if (cambio?.eventType === 'INSERT' || cambio?.eventType === 'UPDATE') return cambio.new?.thread_id === chatId;
  return false;
}

export function escucharReacciones(chatId, alCambiar) {
  const cliente = clienteBackend();
  const canal = cliente
    .channel('tolvek_reacciones_' + chatId)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'chat_message_reactions' }, (cambio) => {
      if (cambioDelChat(chatId, cambio)) alCambiar();
    })
    .subscribe();
  return () => {
    idsReacciones.delete(chatId);
    cliente.removeChannel(canal);
  };
}

// --- forwarding ---

const CLAVES_NO_COPIADAS = [
  'reply_to',
  'reference_id',
  'uploading',
  'source',
  'whatsapp',
  'bridge_link_id',
  'whatsapp_sent',
  'pending',
];

function tieneArchivo(meta) {
  return Boolean(meta && (meta.reference_id || meta.storage_file_id || meta.attachment_storage_file_id));
}

async function referenciasDe(mensajeId) {
  const url = `${apiSkiro}/storage/families/references?entity_type=chat_message&entity_id=${encodeURIComponent(mensajeId)}`;
  let r;
  try {
    r = await pedirApi(url);
  } catch (e) {
    if (e?.message === 'session') throw e;
    throw falla('reference');
  }
  if (!r.ok) throw falla('reference');
  let cuerpo;
  try {
    cuerpo = await r.json();
  } catch {
    throw falla('reference');
  }
  const items = Array.isArray(cuerpo?.items) ? cuerpo.items : [];
  return items.find((x) => x && x.status === 'completed') || null;
}

export async function referenciaAdjunto(fila) {
  if (!tieneArchivo(fila?.metadata)) return null;
  return referenciasDe(fila.id);
}

export function metadatosReenvio(fuente, conArchivo) {
  const meta = { ...(fuente.metadata && typeof fuente.metadata === 'object' ? fuente.metadata : {}) };
  for (const k of CLAVES_NO_COPIADAS) delete meta[k];
  meta.forwarded = {
    from_thread_id: fuente.thread_id,
    from_message_id: fuente.id,
    original_sender_name: fuente.sender_name,
  };
  if (conArchivo) meta.uploading = true;
  return meta;
}

async function enlazarArchivo(perfil, nuevoId, meta, ref) {
  let propia = await referenciasDe(nuevoId);
  if (!propia) {
    let r;
    try {
      r = await pedirApi(`${apiSkiro}/storage/families/references`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({
          provider: ref.provider,
          source_file_id: ref.source_file_id,
          entity_type: 'chat_message',
          entity_id: nuevoId,
        }),
      });
    } catch (e) {
      if (e?.message === 'session') throw e;
      throw falla('reference');
    }
    if (!r.ok) throw falla('reference');
    try {
      propia = await r.json();
    } catch {
      throw falla('reference');
    }
  }
  const final = {
    ...meta,
    uploading: false,
    reference_id: propia.id,
    provider: ref.provider,
    source_file_id: ref.source_file_id,
  };
  return datosDe(
    await clienteBackend()
      .from('chat_messages')
      .update({ metadata: final })
      .eq('id', nuevoId)
      .eq('sender_id', perfil.userId)
      .select('*')
      .single(),
  );
}

export async function reenviarMensaje(perfil, fuente, destino, nuevoId) {
  if (!admiteExtras(fuente)) throw falla('forward');
  const previa = datosDe(await clienteBackend().from('chat_messages').select('id').eq('id', nuevoId).maybeSingle());
  const ref = await referenciaAdjunto(fuente);
  if (tieneArchivo(fuente.metadata) && !ref) throw falla('reference');
  const meta = metadatosReenvio(fuente, Boolean(ref));
  let fila = await insertarMensaje({
    id: nuevoId,
    thread_id: destino.id,
    sender_id: perfil.userId,
    sender_name: perfil.displayName,
    message_type: fuente.message_type,
    content: fuente.content,
    metadata: meta,
  });
  if (ref && fila?.metadata?.uploading === true) {
    try {
      fila = await enlazarArchivo(perfil, nuevoId, meta, ref);
    } catch (error) {
      // Left uploading, the copy would stand in the target chat as a file on its way for as
      // long as any upload may last: it goes, as a failed upload's placeholder does. A repeat
      // stores it anew; a copy that could not be taken back is completed by the repeat.
      await intentar(
        'retiro de la copia de un reenvío fallido',
        clienteBackend().from('chat_messages').delete().eq('id', nuevoId).eq('sender_id', perfil.userId),
      );
      throw error;
    }
  }
  if (!previa) {
    actualizarUltimoMensaje(perfil, destino.id, fila, fila.content ?? '');
    intentar('push de un reenvío', () => avisarPush(perfil, destino.id, fila));
  }
  return fila;
}

export function tituloChat(chat, titulos, respaldo) {
  const t = titulos?.[chat.id];
  if (t) return t;
  if (chat.name) return chat.name;
  return respaldo;
}
