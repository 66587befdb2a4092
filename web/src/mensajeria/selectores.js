// Values worked out from the messaging store. Each is remembered for its last inputs, so
// components selecting them re-render only when their inputs change.
import { igualSuperficial } from '../nucleo/almacen.js';
import { cacheActual } from './cache.js';
import { filasVisibles } from './conversacion.js';
import { filtrarChats } from './lista.js';
import { sugerenciasMencion } from './comandos.js';

function recordarUltimo(fn) {
  let args = null;
  let valor;
  return (...nuevos) => {
    if (args && args.length === nuevos.length && args.every((a, i) => igualSuperficial(a, nuevos[i]))) return valor;
    args = nuevos;
    valor = fn(...nuevos);
    return valor;
  };
}

export function crearSelectores({ tablero, horaPendiente }) {
  const visibles = recordarUltimo((chats, titulos, noLeidos, busqueda, soloNoLeidos) =>
    filtrarChats(chats, { titulos, noLeidos, busqueda, soloNoLeidos }),
  );
  // Called with the outbox's version as a last argument: the queue changes in place.
  const filas = recordarUltimo((mensajes, adicionales, chat, perfil, filtro, cola) =>
    chat
      ? filasVisibles({
          mensajes,
          tareas: [],
          adicionales,
          cola,
          chatId: chat.id,
          perfil,
          filtro,
          horaPendiente: (id) => horaPendiente.get(id),
        })
      : [],
  );
  const sugerencias = recordarUltimo((texto, personas, userId) => sugerenciasMencion(texto, personas, userId));
  const sinFilas = [];
  return {
    chatsVisibles: (e) => {
      const l = e.lista;
      return visibles(l.chats, l.titulos, l.noLeidos, l.busqueda, l.soloNoLeidos);
    },
    filas: (e) => {
      const c = e.conversacion;
      const extra = tablero.una('filasDelChat');
      const adicionales = extra && c.chatAbierto ? (extra(e, c.chatAbierto) ?? sinFilas) : sinFilas;
      // bandeja.version stands for the outbox, which lives outside the store
      return filas(
        c.mensajes,
        adicionales,
        c.chatAbierto,
        e.sesion.perfil,
        c.filtro,
        cacheActual().queue,
        e.bandeja.version,
      );
    },
    sugerencias: (e) => sugerencias(e.compositor.texto, e.conversacion.personas, e.sesion.perfil?.userId),
  };
}
