// @ts-check
// Pins, reactions and forwarding: the pins bar, the pin action, and the extras under each message.
import textos from './textos.js';
import './extras.css';
import BarraFijados from './BarraFijados.jsx';
import ExtrasConectado from './ExtrasConectado.jsx';
import { conReacciones, estadoInicial } from './estado.js';
import { desfijarMensaje, escucharReacciones, fijadosChat, fijarMensaje, reaccionesChat } from './operaciones.js';
import { sel } from '../mensajeria/almacen.js';
import { intentar } from '../nucleo/fallos.js';

const abierto = (ctx, chatId) => sel.chatAbierto(ctx.almacen.leer())?.id === chatId;

async function recargarFijados(ctx, chatId) {
  const fijados = await fijadosChat(chatId);
  if (abierto(ctx, chatId)) ctx.poner({ fijados });
}

async function recargarReacciones(ctx, chatId) {
  const filas = await reaccionesChat(chatId);
  if (abierto(ctx, chatId)) ctx.poner((previo) => conReacciones(previo, filas));
}

export default {
  id: 'extras',
  textos,
  estadoInicial,
  cargarConversacion: async (chat, ctx) => {
    const [fijados, filas] = await Promise.all([fijadosChat(chat.id), reaccionesChat(chat.id)]);
    return { fijados, ...conReacciones(ctx.leer(), filas) };
  },
  alCambiarChat: (chat, ctx) => {
    if (!chat) return undefined;
    return escucharReacciones(chat.id, () => {
      intentar('recarga de reacciones', () => recargarReacciones(ctx, chat.id));
    });
  },
  acciones: { recargarReacciones },
  ranuras: (ctx) => ({
    BarraFijados,
    'burbuja.estaFijado': (estado, fila) =>
      (estado.funciones.extras?.fijados ?? []).some((p) => p.message_id === fila.id),
    fijarMensaje: async (perfil, fila) => {
      await fijarMensaje(perfil, fila);
      await recargarFijados(ctx, fila.thread_id);
    },
    desfijarMensaje: async (fila) => {
      await desfijarMensaje(fila);
      await recargarFijados(ctx, fila.thread_id);
    },
    'burbuja.ExtrasMensaje': ExtrasConectado,
  }),
};
