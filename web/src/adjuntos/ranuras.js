// @ts-check
// The attachments in the messaging core: the paperclip (chooser, paste, drop), the loader's
// reconcile of rows still uploading, the cloud button with its picker, and the bubble's view.
import textos from './textos.js';
import { conciliarAdjunto, subirAdjunto } from './adjuntos.js';
import { adjuntarElegido } from './elegir.js';
import { archivosSeleccionables, urlAdjunto } from './enlaces.js';
import SelectorNubeEnChat from './SelectorNubeEnChat.jsx';
import VistaAdjunto from './VistaAdjunto.jsx';
import { sel, sesionVigente } from '../mensajeria/almacen.js';

// What one chosen file needs of the core at the moment it is chosen.
function paraElegido(ctx) {
  return {
    perfil: sel.perfil(ctx.almacen.leer()),
    chatAbierto: sel.chatAbierto(ctx.almacen.leer()),
    ponerFila: ctx.m.ponerFila,
    cargarLista: ctx.m.cargarLista,
    mostrarToast: (x) => (ctx.entorno?.mostrarToast ?? ctx.mostrarToast)?.(x),
    textos: ctx.entorno.textos,
    vigente: sesionVigente(ctx.almacen),
  };
}

export default {
  id: 'adjuntos',
  textos,
  // The picker's list; another chat closes it.
  estadoInicial: () => ({ nube: null }),
  // For other features (voice notes): the upload of a file as a message, and a row's link.
  acciones: {
    subirAdjunto: (ctx, perfil, chat, archivo, extra, mensajeId) =>
      subirAdjunto(perfil, chat, archivo, extra, mensajeId),
    urlAdjunto: (ctx, fila) => urlAdjunto(fila),
  },
  ranuras: (ctx) => ({
    adjuntarArchivo: (archivo) => adjuntarElegido(archivo, paraElegido(ctx)),
    conciliarAdjunto,
    listarArchivosNube: archivosSeleccionables,
    abrirSelectorNube: (lista) => ctx.poner({ nube: Array.isArray(lista) ? lista : [] }),
    selectorNube: SelectorNubeEnChat,
    'burbuja.VistaAdjunto': VistaAdjunto,
  }),
};
