// The messaging store: one slice per part of the screen, plus one per feature (extras[id]).
import { crearAlmacen } from '../nucleo/almacen.js';

export function estadoInicialMensajeria() {
  return {
    sesion: { perfil: null },
    lista: {
      chats: [], titulos: {}, noLeidos: {}, offline: false, busqueda: '', soloNoLeidos: false, verArchivados: false,
      rechazados: [], cargada: false,
    },
    conversacion: {
      chatAbierto: null, chatVuelta: null, mensajes: [], lecturas: {}, miembros: new Set(), personas: [], escribiendo: '',
      filtro: 'all', hayMas: false, cargada: false,
    },
    compositor: { texto: '', respuesta: null, confirmacion: null, confirmando: false, nubeOcupada: false, foco: 0 },
    bandeja: { version: 0 },
    extras: {},
  };
}

export function crearAlmacenMensajeria() {
  return crearAlmacen(estadoInicialMensajeria());
}

// Slice selectors used by more than one component.
export const sel = {
  chatAbierto: (e) => e.conversacion.chatAbierto,
  perfil: (e) => e.sesion.perfil,
};
