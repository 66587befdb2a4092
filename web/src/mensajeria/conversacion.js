// @ts-check
// Data of the open conversation: pages, read state, members, realtime.
import { clienteBackend, datosDe, sinReintentoPropio } from '../nucleo/backend.js';
import { escucharCambios } from '../nucleo/canales.js';

export const TAM_PAGINA = 50;

export class GuardiaChat {
  constructor() {
    this.serial = 0;
    this.activo = null;
  }
  abrir(id) {
    this.activo = id ?? null;
    this.serial += 1;
  }
  pedido(id) {
    this.serial += 1;
    const mio = this.serial;
    return () => this.activo === id && this.serial === mio;
  }
}

export async function paginaMensajes(chatId, antesDe) {
  let q = clienteBackend().from('chat_messages').select('*').eq('thread_id', chatId);
  if (antesDe) q = q.lt('created_at', antesDe);
  // Without a network the cached rows should show at once, not after the library's own
  // retries; the chat's channel and the next opening load it again.
  const filas = datosDe(await sinReintentoPropio(q.order('created_at', { ascending: false }).limit(TAM_PAGINA))) || [];
  return filas.reverse();
}

export async function marcarLeido(chatId, userId) {
  datosDe(
    await clienteBackend()
      .from('chat_read_state')
      .upsert(
        { thread_id: chatId, user_id: userId, last_read_at: new Date().toISOString(), manually_unread: false },
        { onConflict: 'thread_id,user_id' },
      ),
  );
}

export async function marcarNoLeido(chatId, userId) {
  datosDe(
    await clienteBackend().rpc('chat_set_manually_unread', { p_thread_id: chatId, p_user_id: userId, p_value: true }),
  );
}

export async function lecturasAjenas(chatId, userId) {
  const filas =
    datosDe(
      await clienteBackend()
        .from('chat_read_state')
        .select('user_id,last_read_at')
        .eq('thread_id', chatId)
        .neq('user_id', userId),
    ) || [];
  const mapa = {};
  for (const f of filas) mapa[f.user_id] = f.last_read_at;
  return mapa;
}

export async function miembrosChat(chatId) {
  return datosDe(await clienteBackend().from('chat_thread_members').select('user_id').eq('thread_id', chatId)) || [];
}

export async function personasChat(chat, respaldo = '') {
  const ids = (await miembrosChat(chat.id)).map((m) => m.user_id);
  if (!ids.length) return [];
  const filas = datosDe(await clienteBackend().rpc('lookup_user_institutions', { p_user_ids: ids })) || [];
  const dentro = new Set(ids);
  return filas
    .filter((f) => dentro.has(f.user_id))
    .map((f) => ({
      id: f.user_id,
      institution_id: f.institution_id,
      name: f.name || f.email || respaldo,
      email: f.email,
    }));
}

export function canalChat(chatId, alMensaje, alLectura) {
  const cliente = clienteBackend();
  const filtro = 'thread_id=eq.' + chatId;
  const canal = cliente
    .channel('tolvek_chat_' + chatId)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'chat_messages', filter: filtro }, (cambio) =>
      alMensaje(cambio),
    )
    .on('postgres_changes', { event: '*', schema: 'public', table: 'chat_read_state', filter: filtro }, () =>
      alLectura(),
    )
    .subscribe();
  return () => {
    cliente.removeChannel(canal);
  };
}

export function canalMiembros(chatId, alCambiar) {
  return escucharCambios('tolvek_miembros_' + chatId, 'chat_thread_members', 'thread_id=eq.' + chatId, alCambiar);
}

// A private topic: only the chat's members may join it, hear who types or announce typing.
export function canalEscribiendo(chatId, alNombre) {
  const cliente = clienteBackend();
  const canal = cliente
    .channel('chat_typing_' + chatId, { config: { private: true } })
    .on('broadcast', { event: 'typing' }, (m) => {
      const nombre = m?.payload?.name;
      alNombre(typeof nombre === 'string' ? nombre : '');
    })
    .subscribe();
  return {
    send(perfil) {
      canal.send({ type: 'broadcast', event: 'typing', payload: { user_id: perfil.userId, name: perfil.displayName } });
    },
    close() {
      cliente.removeChannel(canal);
    },
  };
}

function noVacio(v) {
  return v != null && v !== '';
}

export function filtroMensaje(fila, filtro) {
  const t = fila?.message_type;
  const m = fila?.metadata || {};
  switch (filtro) {
    case 'all':
      return true;
    case 'messages':
      return t === 'text';
    case 'tasks':
      return t === 'task';
    case 'activity':
      return t === 'system';
    case 'files':
      return (
        noVacio(m.reference_id) ||
        noVacio(m.storage_file_id) ||
        noVacio(m.attachment_storage_file_id) ||
        m.uploading === true
      );
    default:
      return true;
  }
}

// Older rows already shown stay in front of a freshly loaded newest page, and own texts
// still on their way behind it. A row that comes back unchanged keeps its object, so only
// the bubbles whose row changed draw again.
export function fusionarPagina(actuales, chatId, pagina) {
  const primera = pagina.length ? String(pagina[0].created_at) : null;
  const previas =
    primera === null
      ? []
      : actuales.filter((f) => f.thread_id === chatId && !f.metadata?.pending && String(f.created_at) < primera);
  const porId = new Map(actuales.map((f) => [f.id, f]));
  const nuevas = pagina.map((f) => {
    const antes = porId.get(f.id);
    return antes && mismaFila(antes, f) ? antes : f;
  });
  const enPagina = new Set(pagina.map((f) => f.id));
  const enCamino = actuales.filter((f) => f.thread_id === chatId && f.metadata?.enviando && !enPagina.has(f.id));
  return previas.concat(nuevas, enCamino);
}

function mismaFila(a, b) {
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

// A row known from its realtime event, before the reload that follows brings it: it takes
// the place of the row with its id, or joins in time order. Anything else (another chat, a
// removal, a row without its time) is left to the reload.
export function conLlegada(actuales, chatId, cambio) {
  const fila = cambio?.new;
  const tipo = cambio?.eventType;
  if ((tipo !== 'INSERT' && tipo !== 'UPDATE') || !fila || typeof fila !== 'object') return actuales;
  if (fila.thread_id !== chatId || fila.id == null || !fila.created_at) return actuales;
  const i = actuales.findIndex((f) => f.id === fila.id);
  if (i >= 0) {
    if (mismaFila(actuales[i], fila)) return actuales;
    return actuales.map((f, j) => (j === i ? fila : f));
  }
  if (tipo !== 'INSERT') return actuales;
  const t = Date.parse(fila.created_at);
  let donde = actuales.length;
  while (donde > 0 && Date.parse(actuales[donde - 1].created_at) > t) donde -= 1;
  return [...actuales.slice(0, donde), fila, ...actuales.slice(donde)];
}

export function filaTareaSintetica(tarea, chatId) {
  return {
    id: 'synthetic_task_' + tarea.id,
    thread_id: chatId,
    sender_id: tarea.user_id,
    sender_name: '',
    message_type: 'task',
    content: tarea.name,
    metadata: { task_id: tarea.id },
    created_at: tarea.created_at,
  };
}

export function filaPendiente(entrada, perfil, creada) {
  return {
    id: entrada.id,
    thread_id: entrada.threadId,
    sender_id: perfil.userId,
    sender_name: perfil.displayName,
    message_type: 'text',
    content: entrada.content,
    metadata: { pending: true },
    created_at: creada,
  };
}

// What the conversation shows: the message list, a row per task that no
// message names, the rows features add (`adicionales`, by id once) and the
// outbox entries of this chat that are not stored yet; sorted by time and
// kept by the filter.
export function filasVisibles({
  mensajes,
  tareas = [],
  adicionales = [],
  cola = [],
  chatId,
  perfil,
  filtro = 'all',
  horaPendiente,
}) {
  const nombradas = new Set();
  const ids = new Set();
  for (const f of mensajes) {
    ids.add(f.id);
    const t = f.metadata?.task_id;
    if (t != null) nombradas.add(String(t));
  }
  const filas = [...mensajes];
  for (const t of tareas) if (!nombradas.has(String(t.id))) filas.push(filaTareaSintetica(t, chatId));
  for (const f of adicionales) {
    if (ids.has(f.id)) continue;
    ids.add(f.id);
    filas.push(f);
  }
  if (perfil) {
    for (const e of cola) {
      if (e.threadId !== chatId || ids.has(e.id)) continue;
      filas.push(filaPendiente(e, perfil, horaPendiente?.(e.id) ?? '\uffff'));
    }
  }
  return filas
    .map((f, i) => [f, i])
    .sort((a, b) => {
      const ka = String(a[0].created_at ?? '');
      const kb = String(b[0].created_at ?? '');
      return ka < kb ? -1 : ka > kb ? 1 : a[1] - b[1];
    })
    .map(([f]) => f)
    .filter((f) => filtroMensaje(f, filtro));
}

export function visto(fila, lecturas, userId) {
  if (!fila || fila.sender_id !== userId || fila.metadata?.pending) return false;
  const t = String(fila.created_at ?? '');
  return Object.values(lecturas || {}).some((v) => v != null && String(v) >= t);
}

// A row brought into view at the reader's asking (a pin, a search hit): the open conversation
// stops following its newest row. False when the row is not on the page.
export const EVENTO_SALTO = 'skiro-salto';
export function mostrarMensaje(id) {
  const el = document.getElementById('message-' + id);
  if (!el) return false;
  el.dispatchEvent(new Event(EVENTO_SALTO, { bubbles: true }));
  el.scrollIntoView({ behavior: 'smooth', block: 'center' });
  return true;
}
