// The WhatsApp bridge of the assistant service: requests, links, bridged people, sends.
import { v5 as uuidv5 } from 'uuid';
import { espacioRemitentes, servicioAsistente } from '../nucleo/ajustes.js';
import { clienteBackend, datosDe } from '../nucleo/backend.js';
import { escucharCambios } from '../nucleo/canales.js';

export class ErrorWhatsapp extends Error {
  constructor(status) {
    super('whatsapp-' + status);
    this.name = 'ErrorWhatsapp';
    this.status = status;
  }
}

export async function pedirWhatsapp(empresa, ruta, metodo = 'GET', cuerpo) {
  const { data } = await clienteBackend().auth.getSession();
  const token = data?.session?.access_token;
  if (!token) throw new ErrorWhatsapp(401);
  const r = await globalThis.fetch(`${servicioAsistente}/chat/whatsapp${ruta}`, {
    method: metodo,
    headers: {
      Authorization: 'Bearer ' + token,
      'x-skiro-institution-id': String(empresa ?? ''),
      'Content-Type': 'application/json',
    },
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
  });
  if (r.status < 200 || r.status > 299) throw new ErrorWhatsapp(r.status);
  return JSON.parse(await r.text());
}

const c = encodeURIComponent;

export const gruposWhatsapp = (empresa, chatId) => pedirWhatsapp(empresa, '/groups?thread_id=' + c(chatId));
export const ligarGrupo = (empresa, chatId, grupo) =>
  pedirWhatsapp(empresa, '/links', 'POST', {
    thread_id: chatId,
    group_jid: grupo,
    tasks: false,
    checks: false,
    questions: false,
  });
export const desligarGrupo = (empresa, chatId) => pedirWhatsapp(empresa, '/links/' + c(chatId), 'DELETE');
export const reconocerPersona = (empresa, chatId, persona, usuario) =>
  pedirWhatsapp(empresa, '/links/' + c(chatId) + '/people', 'POST', { person_id: persona, qo_user_id: usuario });
export const mandarWhatsapp = (empresa, chatId, accion, fuente, clave) =>
  pedirWhatsapp(empresa, '/send', 'POST', {
    thread_id: chatId,
    action: accion,
    source_id: fuente,
    idempotency_key: clave,
  });

export function tipoFalla(error) {
  if (error instanceof ErrorWhatsapp && error.status === 503) return 'unavailable';
  if (error instanceof ErrorWhatsapp && error.status === 403) return 'forbidden';
  return 'error';
}

export function nombreGrupoLigado(enlace, grupos) {
  if (!enlace) return '';
  const g = (grupos ?? []).find((x) => x?.chat_id === enlace.group_jid);
  return typeof g?.name === 'string' ? g.name.trim() : '';
}

// --- links ---

const COLUMNAS_ENLACE = 'id,thread_id,status,group_jid,announced_at';

// The links of the given group chats, in one query whatever their number: the links are
// filtered through their chat and the user's membership of it (an embed that brings back
// nothing of use), so no id list rides in the URL; the answer is cut down to the given chats.
const CON_MI_GRUPO = 'chat_threads!inner(id,chat_thread_members!inner())';

export async function enlacesWhatsapp(ids, userId) {
  const mapa = {};
  if (!ids.length) return mapa;
  const pedidos = new Set(ids);
  const r = await clienteBackend()
    .from('chat_whatsapp_links')
    .select(`${COLUMNAS_ENLACE},${CON_MI_GRUPO}`)
    .eq('chat_threads.context_type', 'project')
    .eq('chat_threads.chat_thread_members.user_id', userId);
  for (const fila of datosDe(r) || []) {
    if (!fila || !pedidos.has(fila.thread_id)) continue;
    const { chat_threads: _, ...enlace } = fila;
    mapa[enlace.thread_id] = enlace;
  }
  return mapa;
}

// Every change of a link, and every (re)join of the channel: changes made while it was not
// joined sent no event.
export function escucharEnlaces(alCambiar, alUnirse) {
  const cliente = clienteBackend();
  const canal = cliente
    .channel('tolvek_whatsapp_links')
    .on('postgres_changes', { event: '*', schema: 'public', table: 'chat_whatsapp_links' }, () => alCambiar())
    .subscribe((estado) => {
      if (estado === 'SUBSCRIBED') alUnirse?.();
    });
  return () => {
    cliente.removeChannel(canal);
  };
}

// --- bridged people ---

export function idRemitente(personId, espacio = espacioRemitentes) {
  return uuidv5('persona:' + personId, espacio);
}

export function esDeWhatsapp(fila, espacio = espacioRemitentes) {
  const meta = fila?.metadata;
  if (!meta || meta.source !== 'whatsapp') return false;
  const w = meta.whatsapp;
  if (!w || typeof w !== 'object' || Array.isArray(w)) return false;
  if (typeof w.person_id !== 'string' || !w.person_id) return false;
  return idRemitente(w.person_id, espacio) === fila.sender_id;
}

export const personaDelMensaje = (fila, espacio) =>
  esDeWhatsapp(fila, espacio) ? fila.metadata.whatsapp.person_id : undefined;

export function nombreWhatsapp(fila, espacio) {
  if (esDeWhatsapp(fila, espacio) && fila.metadata.whatsapp.display_name) return fila.metadata.whatsapp.display_name;
  return fila?.sender_name;
}

const lleno = (x) => x != null && x !== '';

export function etiquetaRemitente(fila, personas, usuarios, espacio) {
  if (!esDeWhatsapp(fila, espacio)) return fila?.sender_name;
  const id = fila.metadata.whatsapp.person_id;
  const p = (personas ?? []).find((x) => x.id === id);
  const usuario = p && p.qo_user_id ? (usuarios ?? []).find((u) => u.id === p.qo_user_id) : undefined;
  return (
    [usuario?.name, p?.display_name, p?.phone_e164, fila.metadata.whatsapp.display_name, fila.sender_name].find(
      lleno,
    ) ?? ''
  );
}

const COLUMNAS_PERSONA = 'id,link_id,display_name,qo_user_id,match_source,matched_by,verified_at,created_at,updated_at';

export async function personasWhatsapp(empresa, chatId, enlaceId) {
  const filas =
    datosDe(await clienteBackend().from('chat_whatsapp_people').select(COLUMNAS_PERSONA).eq('link_id', enlaceId)) || [];
  let lista;
  try {
    lista = await pedirWhatsapp(empresa, '/links/' + c(chatId) + '/people');
  } catch {
    return filas;
  }
  const numeros = new Map();
  for (const x of Array.isArray(lista?.items) ? lista.items : [])
    if (x && x.id != null) numeros.set(String(x.id), x.phone_e164 ?? null);
  return filas.map((f) => ({ ...f, phone_e164: numeros.get(String(f.id)) ?? null }));
}

export function escucharPersonas(enlaceId, alCambiar) {
  return escucharCambios(
    'tolvek_whatsapp_people_' + enlaceId,
    'chat_whatsapp_people',
    'link_id=eq.' + enlaceId,
    alCambiar,
  );
}

// --- sending ---

export const resultadoEnvio = (respuesta) => (respuesta?.status === 'sent' ? 'sent' : 'failed');

const texto = (x) => (typeof x === 'string' ? x : x != null && typeof x !== 'object' ? String(x) : undefined);

// Which send buttons a row gets while the open chat's link is active.
export function botonesEnvio(fila, { perfil, chat, tareas }) {
  const meta = fila?.metadata && typeof fila.metadata === 'object' ? fila.metadata : {};
  const botones = [];
  const tareaId = texto(meta.task_id);
  if (fila.message_type === 'task' && chat?.project_id && tareaId) {
    const tarea = (tareas ?? []).find((x) => String(x.id) === tareaId);
    if (tarea && (tarea.user_id === perfil?.userId || tarea.user_responsability_id === perfil?.userId)) {
      botones.push({ action: 'task', sourceId: tareaId, name: fila.content ?? '' });
    }
  }
  if (fila.sender_id === perfil?.userId && meta.provider === 'supabase' && typeof meta.reference_id === 'string') {
    botones.push({
      action: 'file',
      sourceId: meta.reference_id,
      name: typeof meta.file_name === 'string' ? meta.file_name : '',
    });
  }
  return botones;
}

// The result marks of a row, in order: one "sent", then each failure with its retry.
export function marcasEnvio(fila, resultados) {
  const meta = fila?.metadata && typeof fila.metadata === 'object' ? fila.metadata : {};
  const r = resultados ?? {};
  const tareaId = texto(meta.task_id);
  const refId = texto(meta.reference_id);
  const de = (id) => (id !== undefined ? r[id] : undefined);
  const marcas = [];
  const enviado =
    (fila.message_type === 'text' && (meta.whatsapp_sent || de(fila.id) === 'sent')) ||
    de(tareaId) === 'sent' ||
    de(refId) === 'sent';
  if (enviado) marcas.push({ tipo: 'sent' });
  if (de(fila.id) === 'failed') marcas.push({ tipo: 'failed', action: 'message', sourceId: fila.id });
  if (fila.message_type === 'task' && de(tareaId) === 'failed')
    marcas.push({ tipo: 'failed', action: 'task', sourceId: tareaId });
  if (de(refId) === 'failed') marcas.push({ tipo: 'failed', action: 'file', sourceId: refId });
  return marcas;
}
