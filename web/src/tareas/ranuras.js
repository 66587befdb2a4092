// @ts-check
// Tasks in the messaging core: the open chat's task list (loaded with every conversation
// load), its synthetic rows, the card under task rows, the create-task dialog and My tasks.
import { filaTareaSintetica } from '../mensajeria/conversacion.js';
import { canalTareas, chatDeTarea, misTareas, tareasDeChat } from './tareas.js';
import { ID, crearPiezas } from './Piezas.jsx';
import textos from './textos.js';
import './tareas.css';
import { sel, sesionVigente } from '../mensajeria/almacen.js';
import { intentar } from '../nucleo/fallos.js';

const ninguna = Object.freeze([]);
// Loads of the open chat's task list, the conversation's and the task channel's alike: the
// answer of the one that started last is the one kept.
let cargas = 0;

// The open chat's tasks (Tarea rows), for any piece of the screen that needs them.
export const tareasChatAbierto = (estado) => estado.funciones[ID]?.tareas ?? ninguna;

// A row for each task of the open chat that no loaded task row stands for. Only a row of
// type "task" carries the card: were the system messages of its actions to count too, the
// first action would take the card away and the task could no longer be acted on here.
// The same array while tasks and messages are unchanged.
function crearFilasSinteticas() {
  let previo = null;
  return (estado, chat) => {
    const tareas = tareasChatAbierto(estado);
    const mensajes = sel.mensajes(estado);
    if (previo && previo.tareas === tareas && previo.mensajes === mensajes && previo.chatId === chat.id)
      return previo.filas;
    const nombradas = new Set();
    for (const f of mensajes)
      if (f.message_type === 'task' && f.metadata?.task_id != null) nombradas.add(String(f.metadata.task_id));
    const filas = tareas.filter((t) => !nombradas.has(String(t.id))).map((t) => filaTareaSintetica(t, chat.id));
    previo = { tareas, mensajes, chatId: chat.id, filas: filas.length ? filas : ninguna };
    return previo.filas;
  };
}

export default {
  id: ID,
  textos,
  // The task list and the create-task dialog belong to one chat; My tasks stays over any screen.
  estadoInicial: (previo) => ({ tareas: ninguna, formulario: null, misTareas: previo?.misTareas ?? null }),
  cargarConversacion: async (chat) => {
    const esta = ++cargas;
    const tareas = await tareasDeChat(chat);
    return esta === cargas ? { tareas } : undefined;
  },
  alCambiarChat: (chat, ctx) => {
    if (!chat) return undefined;
    return canalTareas(chat.id, () => {
      const esta = ++cargas;
      intentar(
        'recarga de las tareas del chat',
        tareasDeChat(chat).then((tareas) => {
          if (esta === cargas && sel.chatAbiertoId(ctx.almacen.leer()) === chat.id) ctx.poner({ tareas });
        }),
      );
    });
  },
  acciones: {
    // For other features (the WhatsApp buttons on task rows): the open chat's Tarea rows.
    tareasChatAbierto: (ctx) => tareasChatAbierto(ctx.almacen.leer()),
    // Into a task's own chat; the header's back button leads to `origen` (none: no button).
    // Gives the chat opened, or null when its user left the window before it was found.
    async abrirChatDeTarea(ctx, tarea, origen) {
      const vigente = sesionVigente(ctx.almacen);
      let chat;
      try {
        chat = await chatDeTarea(sel.perfil(ctx.almacen.leer()), tarea);
      } catch (error) {
        if (!vigente()) return null;
        throw error;
      }
      if (!vigente()) return null;
      ctx.m.setChatOrigen(origen ?? null);
      ctx.m.abrirChat(chat);
      return chat;
    },
  },
  ranuras: (ctx) => {
    const { TarjetaTarea, FormularioTarea, MisTareas, fallo } = crearPiezas(ctx);
    let apertura = 0;
    return {
      abrirFormularioTarea: () => {
        apertura += 1;
        ctx.poner({ formulario: apertura });
      },
      formularioTarea: FormularioTarea,
      abrirMisTareas: async () => {
        const perfil = sel.perfil(ctx.almacen.leer());
        if (!perfil) return;
        const vigente = sesionVigente(ctx.almacen);
        try {
          const lista = await misTareas(perfil);
          if (vigente()) ctx.poner({ misTareas: lista });
        } catch {
          if (vigente()) fallo();
        }
      },
      superpuestos: MisTareas,
      'burbuja.AccionesTarea': TarjetaTarea,
      filasDelChat: crearFilasSinteticas(),
    };
  },
};
