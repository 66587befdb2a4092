// @ts-check
// Message search: the two search buttons open the dialog; a hit opens its chat and scrolls to it.
import textos from './textos.js';
import './busqueda.css';
import DialogoBusqueda from './DialogoBusqueda.jsx';
import { chatPorId } from './buscar.js';
import { sel, sesionVigente } from '../mensajeria/almacen.js';
import { mostrarMensaje } from '../mensajeria/conversacion.js';

const ESPERA_FILA = 150;
const ESPERA_SCROLL = 80;

// The jump to a hit: its chat from the list, else read by id (task chats, archived ones).
// Nothing of it is opened or told once the user it was asked for has left the window.
async function saltar(ctx, hit) {
  const vigente = sesionVigente(ctx.almacen);
  let chat = sel.chats(ctx.almacen.leer()).find((c) => c.id === hit.thread_id) ?? null;
  if (!chat) {
    try {
      chat = await chatPorId(hit.thread_id);
    } catch {
      if (vigente()) ctx.mostrarToast(ctx.entorno.textos.textoComun('errorUnexpected'));
      return;
    }
  }
  if (!chat || !vigente()) return;
  const yaCargado = sel.chatAbierto(ctx.almacen.leer())?.id === chat.id && sel.conversacionCargada(ctx.almacen.leer());
  ctx.m.abrirChat(chat);
  if (!yaCargado) await cargado(ctx, chat.id);
  if (!vigente() || sel.chatAbierto(ctx.almacen.leer())?.id !== chat.id) return;
  setTimeout(() => {
    if (!vigente() || sel.chatAbierto(ctx.almacen.leer())?.id !== chat.id) return;
    if (!sel.mensajes(ctx.almacen.leer()).some((f) => f.id === hit.mensaje.id)) ctx.m.ponerFila(hit.mensaje);
    setTimeout(() => mostrarMensaje(hit.mensaje.id), ESPERA_SCROLL);
  }, ESPERA_FILA);
}

// Resolves once the opened chat's load has answered (its rows or the cache's), or once another
// chat took its place: the jump's steps would otherwise lose to the load that lands after
// them. Until the opening resets the conversation, its `cargada` is still the last chat's.
function cargado(ctx, chatId) {
  let reiniciada = false;
  const listo = () => {
    const e = ctx.almacen.leer();
    if (sel.chatAbiertoId(e) !== chatId) return true;
    if (!sel.conversacionCargada(e)) reiniciada = true;
    return reiniciada && sel.conversacionCargada(e);
  };
  if (listo()) return Promise.resolve();
  return new Promise((fin) => {
    const dejar = ctx.almacen.suscribir(() => {
      if (!listo()) return;
      dejar();
      fin();
    });
  });
}

export default {
  id: 'busqueda',
  textos,
  // The dialog outlives a chat change (a jump opens another chat while it closes).
  estadoInicial: (previo) => ({ abierto: previo?.abierto ?? false, threadId: previo?.threadId ?? null }),
  acciones: { saltar },
  ranuras: (ctx) => ({
    abrirBuscador: (chat) => ctx.poner({ abierto: true, threadId: chat?.id ?? null }),
    superpuestos: DialogoBusqueda,
  }),
};
