// What the shell expects of the messaging feature, which mounts in the marked slot of
// Aplicacion.jsx. This empty version keeps the shell working while no messaging is mounted.
//
// The hook receives, on every render:
//   { perfil, idiomaActual, textoChat, textoComun, textoPlano, mostrarToast,
//     panelActivo, setPanelActivo }
// and returns:
//   chats               the chat list as loaded now (rows with `id`), read by desktop notices
//   chatAbierto         the open chat row, or null
//   abrirChat(chat)     makes a chat of the list the open chat
//   cerrarChat()        closes the open chat (company switch)
//   abrirNuevoChat()    rail's new-chat button
//   abrirMisTareas()    rail's my-tasks button (loads, then opens the dialog; shows its own toast)
//   columnaLista        the chat list column element (section.sidebar)
//   panelNuevo          element for panelActivo "new"
//   panelGrupo          element for panelActivo "group" (shown only with an open chat)
//   conversacion        element for the open chat
//   superpuestos        dialogs drawn over the shell, before the toast
//   pendientesSinEnviar number of queued, refused and on-their-way texts (sign-out asks before losing them)
//   prepararSalida()    async: drop drafts, forget the offline cache, empty refused texts
//   vaciar()            drop chats, open chat and messages after sign-out
//   adelantar(userId)   at start, before the session restore answers, and at sign-in, before
//                       the shell is committed: begins reading that user's offline cache (none:
//                       drops such a read); returns a promise settled when the read is done,
//                       or nothing
export function useMensajeriaVacia() {
  return MENSAJERIA_VACIA;
}

const nada = () => {};

export const MENSAJERIA_VACIA = Object.freeze({
  chats: [],
  chatAbierto: null,
  abrirChat: nada,
  cerrarChat: nada,
  abrirNuevoChat: nada,
  abrirMisTareas: async () => {},
  columnaLista: null,
  panelNuevo: null,
  panelGrupo: null,
  conversacion: null,
  superpuestos: null,
  pendientesSinEnviar: 0,
  prepararSalida: async () => {},
  vaciar: nada,
  adelantar: nada,
});
