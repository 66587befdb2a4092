// @ts-check
// The messaging store: one slice per part of the screen, plus one per feature (funciones[id]).
import { crearAlmacen } from '../nucleo/almacen.js';

/**
 * @typedef {import('./catalogo.js').Perfil} Perfil
 * @typedef {import('./catalogo.js').Chat} Chat
 * @typedef {import('./catalogo.js').Fila} Fila
 *
 * @typedef {object} SliceSesion
 * @property {Perfil | null} perfil  the signed-in user, or null
 * @property {number} vez  counts the window's sessions: bumped when its user changes and when it is emptied for a sign-out
 *
 * @typedef {object} SliceLista  the chat list
 * @property {Chat[]} chats  as last loaded (the cache's while offline)
 * @property {Record<string, string>} titulos  chat id → title
 * @property {Record<string, number>} noLeidos  chat id → unread count
 * @property {boolean} offline  the last load failed for want of a network
 * @property {string} busqueda  the list's filter text
 * @property {boolean} soloNoLeidos
 * @property {boolean} verArchivados
 * @property {object[]} rechazados  texts the backend refused (EnvioPendiente)
 * @property {boolean} cargada  a load ended (from the backend or the cache)
 *
 * @typedef {object} SliceConversacion  the open chat
 * @property {Chat | null} chatAbierto
 * @property {Chat | null} chatOrigen  the chat a task chat was reached from (its back button)
 * @property {Fila[]} mensajes
 * @property {Record<string, string>} lecturas  user id → last read time
 * @property {Set<string>} miembros  member user ids
 * @property {object[]} personas  the people the screens work with (mentions, recognition)
 * @property {string} escribiendo  who is typing, as shown
 * @property {string} filtro  'all', 'messages', 'tasks', 'files' or 'activity'
 * @property {boolean} hayMas  older pages remain
 * @property {boolean} cargada
 *
 * @typedef {object} SliceCompositor
 * @property {string} texto  the draft
 * @property {Fila | null} respuesta  the row replied to
 * @property {object | null} confirmacion  the pending edit, delete, archive or project delete
 * @property {boolean} confirmando  the confirmed action runs; confirming again waits for it
 * @property {boolean} nubeOcupada  a cloud file is being linked
 * @property {number} foco  bumped to put the focus back in the text area
 *
 * @typedef {object} SliceBandeja
 * @property {number} version  bumped when the outbox (kept in the offline cache) changes
 *
 * @typedef {object} EstadoMensajeria
 * @property {SliceSesion} sesion
 * @property {SliceLista} lista
 * @property {SliceConversacion} conversacion
 * @property {SliceCompositor} compositor
 * @property {SliceBandeja} bandeja
 * @property {Record<string, any>} funciones  feature id → that feature's slice
 */

/** @returns {EstadoMensajeria} */
export function estadoInicialMensajeria() {
  return {
    sesion: { perfil: null, vez: 0 },
    lista: {
      chats: [],
      titulos: {},
      noLeidos: {},
      offline: false,
      busqueda: '',
      soloNoLeidos: false,
      verArchivados: false,
      rechazados: [],
      cargada: false,
    },
    conversacion: {
      chatAbierto: null,
      chatOrigen: null,
      mensajes: [],
      lecturas: {},
      miembros: new Set(),
      personas: [],
      escribiendo: '',
      filtro: 'all',
      hayMas: false,
      cargada: false,
    },
    compositor: { texto: '', respuesta: null, confirmacion: null, confirmando: false, nubeOcupada: false, foco: 0 },
    bandeja: { version: 0 },
    funciones: {},
  };
}

export function crearAlmacenMensajeria() {
  return crearAlmacen(estadoInicialMensajeria());
}

// The reads of the core's slices that features use (useEstado(sel.chats) in a component,
// sel.perfil(ctx.almacen.leer()) in an operation): a feature never spells the store's shape.
/**
 * @type {{
 *   perfil: (e: EstadoMensajeria) => Perfil | null,
 *   userId: (e: EstadoMensajeria) => string | undefined,
 *   empresa: (e: EstadoMensajeria) => string | null,
 *   chats: (e: EstadoMensajeria) => Chat[],
 *   titulos: (e: EstadoMensajeria) => Record<string, string>,
 *   chatAbierto: (e: EstadoMensajeria) => Chat | null,
 *   chatAbiertoId: (e: EstadoMensajeria) => string | null,
 *   conversacionCargada: (e: EstadoMensajeria) => boolean,
 *   mensajes: (e: EstadoMensajeria) => Fila[],
 *   personas: (e: EstadoMensajeria) => object[],
 * }}
 */
export const sel = {
  perfil: (e) => e.sesion.perfil,
  userId: (e) => e.sesion.perfil?.userId,
  empresa: (e) => e.sesion.perfil?.institutionId ?? null,
  chats: (e) => e.lista.chats,
  titulos: (e) => e.lista.titulos,
  chatAbierto: (e) => e.conversacion.chatAbierto,
  chatAbiertoId: (e) => e.conversacion.chatAbierto?.id ?? null,
  conversacionCargada: (e) => e.conversacion.cargada,
  mensajes: (e) => e.conversacion.mensajes,
  personas: (e) => e.conversacion.personas,
};

/**
 * The window's session of this moment, for work whose answer comes later: the function it
 * gives says whether that session still holds. Once its user has left the window (signed
 * out, another one in, even the same one again), what was asked for it is not shown, opened
 * or told in the next session's window.
 * @param {{ leer: () => EstadoMensajeria }} almacen
 * @returns {() => boolean}
 */
export function sesionVigente(almacen) {
  const { perfil, vez } = almacen.leer().sesion;
  const userId = perfil?.userId ?? null;
  return () => {
    const ahora = almacen.leer().sesion;
    return ahora.vez === vez && (ahora.perfil?.userId ?? null) === userId;
  };
}
