// Desktop notices for arriving messages while the window is hidden.
import { clienteBackend } from '../nucleo/backend.js';
import { crearCanal, enEscritorio, invocarComando } from '../nucleo/puente.js';
import { intentar } from '../nucleo/fallos.js';
import { programaTerminando } from '../nucleo/cierre.js';

export const CLAVE_AVISOS = 'tolvek_avisos';
export const TITULO_AVISO = 'Skiro Nusta';

export function avisosGuardados() {
  try {
    return window.localStorage.getItem(CLAVE_AVISOS) === 'si';
  } catch {
    return false;
  }
}

function guardarAvisos() {
  // the flag still holds for this run when the storage refuses it
  intentar('avisos guardados', () => window.localStorage.setItem(CLAVE_AVISOS, 'si'));
}

export function escucharLlegadas(fn) {
  const cliente = clienteBackend();
  const canal = cliente
    .channel('tolvek_llegadas')
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'chat_messages' }, (cambio) => fn(cambio.new))
    .subscribe();
  return () => {
    cliente.removeChannel(canal);
  };
}

// The chat a new row should be announced for, or null. Rules in order: own message,
// system message, notices off, window visible, chat not in the loaded list.
export function chatParaAviso(fila, { userId, avisosActivos, oculta, chats }) {
  if (!fila) return null;
  if (fila.sender_id === userId) return null;
  if (fila.message_type === 'system') return null;
  if (!avisosActivos) return null;
  if (!oculta) return null;
  return chats.find((c) => c.id === fila.thread_id) ?? null;
}

async function permisoConcedido() {
  const permiso = typeof Notification !== 'undefined' ? Notification.permission : 'default';
  if (permiso === 'granted') return true;
  if (permiso !== 'default') return false;
  try {
    return (await invocarComando('plugin:notification|is_permission_granted')) === true;
  } catch {
    return false;
  }
}

export async function avisarLlegada(chat, cuerpo) {
  // the window of a program that is ending is off the screen, yet nobody is away from it
  if (!enEscritorio() || programaTerminando()) return;
  if (!(await permisoConcedido())) return;
  // a notice that cannot be shown is not worth an error in the window
  await intentar(
    'aviso de escritorio',
    invocarComando('plugin:notification|notify', {
      options: { title: TITULO_AVISO, body: cuerpo, extra: { threadId: chat.id } },
    }),
  );
}

// Returns true when notices are now on; false when the permission was refused.
export async function activarAvisos() {
  if (!enEscritorio()) {
    guardarAvisos();
    return true;
  }
  let respuesta;
  try {
    respuesta = typeof Notification !== 'undefined' ? await Notification.requestPermission() : 'denied';
  } catch {
    respuesta = 'denied';
  }
  if (respuesta !== 'granted') return false;
  guardarAvisos();
  return true;
}

// One click listener for the life of the page. The plug-in cannot remove listeners (the
// window is not granted remove_listener), so the handler reads the current list itself.
export async function registrarClicAviso(alClic) {
  if (!enEscritorio()) return;
  const canal = crearCanal((mensaje) => {
    const extra = mensaje?.payload?.extra ?? mensaje?.extra;
    const id = extra?.threadId;
    if (typeof id === 'string') alClic(id);
  });
  const args = { event: 'actionPerformed', handler: canal };
  try {
    await invocarComando('plugin:notification|register_listener', args);
  } catch {
    // without the listener a click only brings the window forward
    await intentar('oyente de clics en los avisos', invocarComando('plugin:notification|registerListener', args));
  }
}
