// Tasks: creation (for a colleague or by e-mail), the lists, the task chat,
// the push about a task, and the actions of the approval flow.
import { clienteBackend, datosDe, pedirApi } from '../nucleo/backend.js';
import { escucharCambios } from '../nucleo/canales.js';
import { apiSkiro } from '../nucleo/ajustes.js';
import { miembrosChat } from '../mensajeria/conversacion.js';
import { insertarMensaje } from '../mensajeria/envio.js';
import { empresasDeUsuarios } from '../mensajeria/lista.js';
import { nuevoId } from '../mensajeria/texto.js';
import { intentar } from '../nucleo/fallos.js';

export const COLUMNAS_TAREA =
  'id,name,status,user_id,user_responsability_id,created_at,thread_id,institution_id,requires_approval';
const COLUMNAS_ACTUALES = 'id,name,status,requires_approval,user_id,user_responsability_id,project_id';
const CORREO_VALIDO = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;
const DUPLICADA = '23505';

const fallo = (palabra) => new Error(palabra);
const vacio = (texto) => String(texto ?? '').trim() === '';

// ---- platform API ----

export async function enviarApiSkiro(ruta, cuerpo) {
  const r = await pedirApi(apiSkiro + ruta, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(cuerpo),
  });
  if (r.status < 200 || r.status > 299) throw Object.assign(fallo('skiro-api'), { status: r.status });
  return r.json();
}

// Pushes are never awaited by the operations; this set lets a caller that
// must know (a test, a sign-out) wait until they have left.
const avisosEnCurso = new Set();

export function avisosPendientes() {
  return Promise.all([...avisosEnCurso]);
}

export function avisarTarea(perfil, tareaId, nombre, destinatario, accion) {
  if (!destinatario || destinatario === perfil?.userId) return;
  const envio = intentar(
    'push de una tarea',
    enviarApiSkiro('/push/task', {
      task_id: tareaId,
      task_name: nombre,
      target_user_id: destinatario,
      action_by_name: perfil.displayName,
      action: accion,
    }).then(() => {}),
  );
  avisosEnCurso.add(envio);
  envio.finally(() => avisosEnCurso.delete(envio));
}

// ---- live ----

// A task made, acted on or edited elsewhere writes no message in its chat, so the chat's own
// channel stays quiet: the open chat's tasks have a channel of their own. Its events are
// only a signal (their content is not read).
export function canalTareas(chatId, alCambiar) {
  return escucharCambios('tolvek_tareas_' + chatId, 'app_tasks', 'thread_id=eq.' + chatId, alCambiar);
}

// ---- creation ----

function filaNueva(perfil, chat, nombre, campos) {
  return {
    id: campos.id,
    institution_id: campos.institution_id,
    ...('creator_institution_id' in campos ? { creator_institution_id: campos.creator_institution_id } : {}),
    user_id: perfil.userId,
    user_responsability_id: campos.responsable,
    project_id: chat.project_id ?? null,
    thread_id: chat.id,
    source_type: 'chat',
    source_id: chat.id,
    source_label: chat.name || 'Chat',
    name: nombre,
    description: '',
    deadline: null,
    is_priority: false,
    status: 'pending',
    is_read: false,
    active: true,
    working: false,
    finalized: false,
    requires_approval: false,
  };
}

export async function crearTarea(perfil, chat, nombreTarea, responsable = perfil.userId) {
  // A name of blanks only would be stored empty.
  if (vacio(nombreTarea)) throw fallo('required');
  const nombre = String(nombreTarea).trim();
  const quien = responsable || perfil.userId;
  const id = nuevoId();
  datosDe(
    await clienteBackend()
      .from('app_tasks')
      .insert(filaNueva(perfil, chat, nombre, { id, institution_id: perfil.institutionId, responsable: quien })),
  );
  if (quien !== perfil.userId) avisarTarea(perfil, id, nombre, quien, 'assigned');
  return id;
}

export async function crearTareaPorCorreo(perfil, chat, nombreTarea, nombrePersona, correo, id = nuevoId()) {
  const email = String(correo ?? '')
    .trim()
    .toLowerCase();
  if (!CORREO_VALIDO.test(email) || vacio(nombrePersona) || vacio(nombreTarea)) throw fallo('required');
  const nombre = String(nombreTarea).trim();
  const cuenta = (await enviarApiSkiro('/tasks/external/resolve', { email }))?.account ?? null;
  const empresa = cuenta?.kind === 'other_company' ? cuenta.institution_id : perfil.institutionId;
  const fila = filaNueva(perfil, chat, nombre, {
    id,
    institution_id: empresa,
    creator_institution_id: empresa !== perfil.institutionId ? perfil.institutionId : null,
    responsable: cuenta?.user_id ?? null,
  });
  const r = await clienteBackend().from('app_tasks').insert(fila);
  // A duplicate key is an earlier try of this same dialog: its row stands.
  if (r.error && r.error.code !== DUPLICADA) throw r.error;
  if (!cuenta) {
    try {
      await enviarApiSkiro(`/tasks/${encodeURIComponent(id)}/external-assignee`, {
        name: String(nombrePersona).trim(),
        email,
        reminder_rule: 'none',
        reminder_weekday: null,
      });
    } catch (e) {
      // Refused for good: take the task back. Anything else may pass; the row waits for a retry.
      if (e?.status >= 400 && e.status <= 499) {
        await intentar('retiro de una tarea rechazada', clienteBackend().from('app_tasks').delete().eq('id', id));
      }
      throw e;
    }
    return { id, destino: 'correo' };
  }
  if (cuenta.user_id !== perfil.userId) avisarTarea(perfil, id, nombre, cuenta.user_id, 'assigned');
  return { id, destino: 'skiro' };
}

// ---- lists ----

export async function tareasDeChat(chat) {
  return (
    datosDe(
      await clienteBackend().from('app_tasks').select(COLUMNAS_TAREA).eq('thread_id', chat.id).eq('active', true),
    ) || []
  );
}

export async function misTareas(perfil) {
  const leer = (columna) =>
    clienteBackend().from('app_tasks').select(COLUMNAS_TAREA).eq(columna, perfil.userId).eq('active', true);
  const [comoResponsable, comoCreador] = await Promise.all([leer('user_responsability_id'), leer('user_id')]);
  const todas = [...(datosDe(comoResponsable) || []), ...(datosDe(comoCreador) || [])];
  const vistas = new Set();
  const unicas = todas.filter((t) => (vistas.has(t.id) ? false : vistas.add(t.id)));
  // Newest first by the time as text; equal times keep their joined order.
  return unicas
    .map((t, i) => [t, i])
    .sort(([a, i], [b, j]) => {
      const ka = String(a.created_at ?? '');
      const kb = String(b.created_at ?? '');
      return ka === kb ? i - j : ka < kb ? 1 : -1;
    })
    .map(([t]) => t);
}

// ---- the task chat ----

async function agregarMiembro(chatId, userId, externa) {
  const r = await clienteBackend()
    .from('chat_thread_members')
    .insert({ thread_id: chatId, user_id: userId, external_institution_id: externa });
  // Someone else added the same person meanwhile.
  if (r.error && r.error.code !== DUPLICADA) throw r.error;
}

export async function chatDeTarea(perfil, tarea) {
  // Two task chats can exist for one task (made at the same moment); the
  // first one answered serves, so the read asks for one row, not exactly one.
  const hallados =
    datosDe(
      await clienteBackend()
        .from('chat_threads')
        .select('*')
        .eq('context_type', 'task')
        .eq('context_id', String(tarea.id))
        .limit(1),
    ) || [];
  let chat = hallados[0];
  if (!chat) {
    chat = datosDe(
      await clienteBackend()
        .from('chat_threads')
        .insert({
          institution_id: perfil.institutionId,
          context_type: 'task',
          context_id: String(tarea.id),
          name: tarea.name,
        })
        .select('*')
        .single(),
    );
  }
  const miembros = new Set((await miembrosChat(chat.id)).map((m) => m.user_id));
  if (!miembros.has(perfil.userId)) {
    await agregarMiembro(
      chat.id,
      perfil.userId,
      perfil.institutionId === chat.institution_id ? null : perfil.institutionId,
    );
  }
  const otros = [...new Set([tarea.user_id, tarea.user_responsability_id].filter((u) => u && u !== perfil.userId))];
  if (otros.length) {
    const empresas = await empresasDeUsuarios(otros);
    for (const u of otros) {
      if (miembros.has(u)) continue;
      const empresa = empresas[u];
      await agregarMiembro(chat.id, u, empresa === chat.institution_id ? null : empresa);
    }
  }
  return chat;
}

// ---- actions ----

export const ACCIONES_CON_NOTA = ['finalize', 'abandon', 'reject'];
// Decisions on a request, and reactivation, apply only to the status they were taken on.
const CONDICIONADAS = ['approve', 'reject', 'cancel_approval', 'reactivate'];

const FRASES = {
  start: 'inició la tarea',
  pause: 'pausó la tarea',
  finalize: 'finalizó la tarea',
  abandon: 'abandonó la tarea',
  reactivate: 'reactivó la tarea',
  approve: 'aprobó como finalizada la tarea',
  reject: 'rechazó y devolvió a trabajando la tarea',
  cancel_approval: 'canceló el envío a aprobación de la tarea',
  request_approval: 'envió la tarea a aprobación',
};

export function textoAccion(nombrePersona, accionMensaje, nombreTarea, nota = '') {
  const base = `${nombrePersona} ${FRASES[accionMensaje]}: "${nombreTarea}"`;
  return nota ? `${base}\n${nota}` : base;
}

export const esCreador = (tarea, userId) => Boolean(userId) && tarea?.user_id === userId;
export const esResponsable = (tarea, userId) => Boolean(userId) && tarea?.user_responsability_id === userId;

// The update, the message action and the push action of one action on the current row.
export function planAccion(accion, actual, userId, nota, ahora) {
  const porAprobar =
    accion === 'finalize' &&
    actual.requires_approval === true &&
    esResponsable(actual, userId) &&
    !esCreador(actual, userId);
  switch (accion) {
    case 'start':
      return { cambios: { status: 'working', working: true }, mensaje: 'start', aviso: 'working' };
    case 'pause':
      return { cambios: { status: 'pending', working: false }, mensaje: 'pause', aviso: 'paused' };
    case 'finalize':
      return porAprobar
        ? {
            cambios: {
              status: 'waiting_approval',
              working: false,
              sent_for_approval_at: ahora,
              sent_for_approval_by: userId,
              completion_note: nota,
            },
            mensaje: 'request_approval',
            aviso: 'sent_for_approval',
          }
        : {
            cambios: {
              status: 'finalized',
              working: false,
              finalized: true,
              finalized_at: ahora,
              completion_note: nota,
            },
            mensaje: 'finalize',
            aviso: 'finalized',
          };
    case 'abandon':
      return {
        cambios: { status: 'abandoned', working: false, reactivation_note: nota },
        mensaje: 'abandon',
        aviso: 'abandoned',
      };
    case 'reactivate':
      return {
        cambios: {
          status: 'pending',
          working: false,
          finalized: false,
          finalized_at: null,
          ...(nota ? { reactivation_note: nota } : {}),
        },
        mensaje: 'reactivate',
        aviso: 'reactivated',
      };
    case 'approve':
      return {
        cambios: {
          status: 'finalized',
          working: false,
          finalized: true,
          finalized_at: ahora,
          approved_at: ahora,
          approved_by: userId,
        },
        mensaje: 'approve',
        aviso: 'approved',
      };
    case 'reject':
      return {
        cambios: {
          status: 'working',
          working: true,
          finalized: false,
          finalized_at: null,
          rejected_at: ahora,
          rejected_by: userId,
          rejection_note: nota,
        },
        mensaje: 'reject',
        aviso: 'rejected',
      };
    case 'cancel_approval':
      return {
        cambios: { status: 'working', working: true, sent_for_approval_at: null, sent_for_approval_by: null },
        mensaje: 'cancel_approval',
        aviso: 'approval_cancelled',
      };
    default:
      throw fallo('action');
  }
}

export function destinatarioAviso(accion, accionMensaje, actual, userId) {
  if (accion === 'approve' || accion === 'reject') return actual.user_responsability_id;
  if (accion === 'cancel_approval' || accionMensaje === 'request_approval' || esResponsable(actual, userId))
    return actual.user_id;
  return actual.user_responsability_id;
}

export async function accionTarea(perfil, chatAbierto, tarea, accion, notaDada = '') {
  const yo = perfil.userId;
  if (!esCreador(tarea, yo) && !esResponsable(tarea, yo)) throw fallo('permission');
  const nota = String(notaDada ?? '').trim();
  if (ACCIONES_CON_NOTA.includes(accion) && !nota) throw fallo('required');
  const actual = datosDe(
    await clienteBackend().from('app_tasks').select(COLUMNAS_ACTUALES).eq('id', tarea.id).single(),
  );
  // The card may be older than the task: whoever acts must still be involved now.
  if (!esCreador(actual, yo) && !esResponsable(actual, yo)) throw fallo('permission');
  if ((accion === 'approve' || accion === 'reject') && !esCreador(actual, yo)) throw fallo('permission');
  if (accion === 'cancel_approval' && !esResponsable(actual, yo)) throw fallo('permission');
  if (['approve', 'reject', 'cancel_approval'].includes(accion) && actual.status !== 'waiting_approval')
    throw fallo('state');
  if (accion === 'reactivate' && actual.status !== 'finalized' && actual.status !== 'abandoned') throw fallo('state');

  const ahora = new Date().toISOString();
  const plan = planAccion(accion, actual, yo, nota, ahora);
  let consulta = clienteBackend().from('app_tasks').update(plan.cambios).eq('id', tarea.id);
  // Another decision may have landed since the read.
  if (CONDICIONADAS.includes(accion)) consulta = consulta.eq('status', actual.status);
  // No row written (the task changed hands, went away, or was decided meanwhile): nothing
  // happened, so nothing is told.
  const escritas = datosDe(await consulta.select('id')) || [];
  if (!escritas.length) throw fallo('state');

  const metadata = { action: plan.mensaje, task_id: tarea.id, task_name: actual.name };
  const content = textoAccion(perfil.displayName, plan.mensaje, actual.name, nota);
  const mensaje = (threadId) => ({
    id: nuevoId(),
    thread_id: threadId,
    sender_id: yo,
    sender_name: perfil.displayName,
    message_type: 'system',
    content,
    metadata,
  });
  const chatTarea = await chatDeTarea(perfil, tarea);
  await insertarMensaje(mensaje(chatTarea.id));
  await insertarMensaje(mensaje(chatAbierto.id));
  avisarTarea(perfil, tarea.id, actual.name, destinatarioAviso(accion, plan.mensaje, actual, yo), plan.aviso);
}

// ---- the card ----

// The actions the card offers a user on a task in its status, in the card's order.
export function accionesTarjeta(tarea, userId) {
  const creador = esCreador(tarea, userId);
  const responsable = esResponsable(tarea, userId);
  if (!creador && !responsable) return [];
  const s = tarea.status;
  if (s === 'waiting_approval') {
    return [...(creador ? ['approve', 'reject'] : []), ...(responsable ? ['cancel_approval'] : [])];
  }
  if (s === 'finalized' || s === 'abandoned') return ['reactivate'];
  const propias = [];
  if (responsable && s === 'working') propias.push('pause');
  if (responsable && s === 'pending') propias.push('start');
  return [...propias, 'finalize', 'abandon'];
}

const ESTADOS = ['pending', 'working', 'finalized', 'abandoned', 'waiting_approval'];
export const claveEstado = (status) => (ESTADOS.includes(status) ? 'task_status_' + status : 'task_status_other');

export const CLAVE_BOTON = {
  start: 'task_start',
  pause: 'task_pause',
  finalize: 'task_finish',
  abandon: 'task_abandon',
  reactivate: 'task_reactivate',
  approve: 'task_approve',
  reject: 'task_reject',
  cancel_approval: 'task_cancel_approval',
};
export const CLAVE_NOTA = { finalize: 'task_finish_note', abandon: 'task_abandon_note', reject: 'task_reject_note' };
