// What the actions of every slice share: the state of the moment, the signed-in profile and
// the open chat, the toast and the texts of the current language, and the few writers that
// more than one slice uses.
import { setterDe } from '../nucleo/almacen.js';

// `entorno` holds what changes from render to render (texts, toast, the chat-opened callback).
export function crearBase({ almacen, tablero, entorno }) {
  const e = () => almacen.leer();
  const chatActual = () => e().conversacion.chatAbierto;
  const mismoChat = (id) => chatActual()?.id === id;
  const setMensajes = setterDe(almacen, 'conversacion', 'mensajes');
  // Rows learnt one by one (from their realtime events, or stored by our own sends), each with
  // its place in the order of learning: a reload that left before one of them read the table
  // before it, and its answer must not take it back.
  let serie = 0;
  let llegadas = [];
  const anotarLlegada = (chatId, cambio) => {
    serie += 1;
    llegadas.push({ serie, chatId, cambio });
  };
  return {
    almacen,
    tablero,
    entorno,
    e,
    perfilActual: () => e().sesion.perfil,
    chatActual,
    mismoChat,
    toast: (x) => entorno.mostrarToast?.(x),
    textos: () => entorno.textos,
    ponerConversacion: (cambio) => almacen.poner('conversacion', cambio),
    ponerCompositor: (cambio) => almacen.poner('compositor', cambio),
    setMensajes,
    // A stored row joins the rows of its chat once, and only while that chat is open.
    agregarFila: (chatId, fila) => {
      if (!mismoChat(chatId)) return;
      anotarLlegada(chatId, { eventType: 'INSERT', new: fila });
      setMensajes((ms) => (ms.some((m) => m.id === fila.id) ? ms : [...ms, fila]));
    },
    // A row that stands in for another of the same id (a text on its way, a row known from
    // its realtime event) gives way to it; otherwise it joins the chat's rows. Only while
    // that chat is open.
    ponerFilaEn: (chatId, fila) => {
      if (!mismoChat(chatId)) return;
      if (!fila.metadata?.enviando) anotarLlegada(chatId, { eventType: 'INSERT', new: fila });
      setMensajes((ms) =>
        ms.some((m) => m.id === fila.id) ? ms.map((m) => (m.id === fila.id ? fila : m)) : [...ms, fila],
      );
    },
    anotarLlegada,
    // Where a reload leaves from; what its chat learnt since; forgetting what came before it.
    marcaLlegadas: () => serie,
    llegadasDesde: (chatId, marca) => llegadas.filter((x) => x.serie > marca && x.chatId === chatId),
    olvidarLlegadas: (marca) => {
      llegadas = llegadas.filter((x) => x.serie > marca);
    },
    // Tells the screens that the outbox or the refused texts changed.
    avisarCola: () => almacen.poner('bandeja', (b) => ({ version: b.version + 1 })),
  };
}
