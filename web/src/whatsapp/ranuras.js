// @ts-check
// The WhatsApp bridge: links of the group chats, the composer's relay switch, send buttons and
// marks under messages, bridged people with their recognition, and the group editor's panel.
import textos from './textos.js';
import './whatsapp.css';
import {
  enlacesWhatsapp,
  escucharEnlaces,
  escucharPersonas,
  esDeWhatsapp,
  etiquetaRemitente,
  mandarWhatsapp,
  personasWhatsapp,
  resultadoEnvio,
} from './puente.js';
import {
  BotonesConectados,
  ConfirmacionEnvio,
  Interruptor,
  ReconocerConectado,
  ResultadosConectados,
} from './Piezas.jsx';
import PanelConectado from './PanelConectado.jsx';
import { sel, sesionVigente } from '../mensajeria/almacen.js';
import { intentar } from '../nucleo/fallos.js';

export const ID = 'whatsapp';
const NINGUNA = Object.freeze([]);
const VACIO = Object.freeze({});
const PERSONAS_CADA_MS = 15_000;

export const deSlice = (estado) => estado.funciones[ID] ?? VACIO;
export const enlaceAbierto = (estado) => {
  const chat = sel.chatAbierto(estado);
  return chat ? deSlice(estado).enlacesPorChat?.[chat.id] : undefined;
};

// List-level state (links, results) survives a chat change; the switch, the people and a
// pending confirmation belong to the open chat.
function estadoInicial(previo) {
  return {
    enlacesPorChat: previo?.enlacesPorChat ?? VACIO,
    resultadosWhatsapp: previo?.resultadosWhatsapp ?? VACIO,
    personasEnlace: NINGUNA,
    tambienWhatsapp: false,
    envioPorConfirmar: null,
  };
}

const idsDeGrupos = (chats) => (chats ?? []).filter((c) => c.context_type === 'project').map((c) => c.id);

// Links of the list's group chats, reloaded whole (one query) whenever the user, the company or
// the list changes, on every change the links' channel reports and after every (re)join of
// that channel, so a change whose event was lost is mended by the next of these. Only the
// latest reload of the current user and company is applied.
const recargasDe = new WeakMap();

function mantenerEnlaces(ctx) {
  let visto = {};
  let vigente = null;
  const recargar = (s) => {
    const pedido = ++s.pedidos;
    const e = ctx.almacen.leer();
    return intentar(
      'enlaces de WhatsApp',
      enlacesWhatsapp(idsDeGrupos(sel.chats(e)), s.usuario).then((mapa) => {
        if (s.viva && pedido === s.pedidos) ctx.poner({ enlacesPorChat: mapa });
      }),
    );
  };
  // The group editor's panel reloads through the same road after a link or unlink.
  recargasDe.set(ctx.almacen, () => (vigente ? recargar(vigente) : Promise.resolve()));
  const revisar = () => {
    const e = ctx.almacen.leer();
    const ahora = { usuario: sel.userId(e) ?? null, empresa: sel.empresa(e), chats: sel.chats(e) };
    if (ahora.usuario === visto.usuario && ahora.empresa === visto.empresa && ahora.chats === visto.chats) return;
    const otraPersona = ahora.usuario !== visto.usuario || ahora.empresa !== visto.empresa;
    visto = ahora;
    if (otraPersona) {
      if (vigente) {
        vigente.viva = false;
        vigente.quitar();
        vigente = null;
      }
      ctx.poner({ enlacesPorChat: VACIO, resultadosWhatsapp: VACIO });
      if (!ahora.usuario) return;
      const s = { viva: true, pedidos: 0, usuario: ahora.usuario };
      vigente = s;
      s.quitar = escucharEnlaces(
        () => {
          recargar(s);
        },
        () => {
          recargar(s);
        },
      );
    }
    if (vigente) recargar(vigente);
  };
  ctx.almacen.suscribir(revisar);
  revisar();
}

// The open chat's bridged people: reloaded on the link's channel and every 15 s.
function mantenerPersonas(ctx) {
  let visto = {};
  let fin = null;
  const revisar = () => {
    const e = ctx.almacen.leer();
    const chat = sel.chatAbierto(e);
    const enlace = enlaceAbierto(e);
    const ahora = {
      chat: chat?.id ?? null,
      enlace: enlace?.id ?? null,
      usuario: sel.userId(e) ?? null,
      empresa: sel.empresa(e),
    };
    if (Object.keys(ahora).every((k) => ahora[k] === visto[k])) return;
    visto = ahora;
    fin?.();
    fin = null;
    ctx.poner({ personasEnlace: NINGUNA, tambienWhatsapp: false });
    if (!ahora.chat || !ahora.enlace || !ahora.usuario) return;
    let viva = true;
    const recargar = () => {
      intentar(
        'personas del grupo de WhatsApp',
        personasWhatsapp(ahora.empresa, ahora.chat, ahora.enlace).then((personas) => {
          if (viva) ctx.poner({ personasEnlace: personas });
        }),
      );
    };
    recargar();
    const quitar = escucharPersonas(ahora.enlace, recargar);
    const reloj = setInterval(recargar, PERSONAS_CADA_MS);
    fin = () => {
      viva = false;
      quitar();
      clearInterval(reloj);
    };
  };
  ctx.almacen.suscribir(revisar);
  revisar();
}

// The result is its user's: once that user has left the window it is not kept there.
async function registrar(ctx, chatId, accion, fuente) {
  const empresa = sel.empresa(ctx.almacen.leer());
  const vigente = sesionVigente(ctx.almacen);
  let resultado;
  try {
    resultado = resultadoEnvio(await mandarWhatsapp(empresa, chatId, accion, fuente, fuente));
  } catch {
    resultado = 'failed';
  }
  if (!vigente()) return;
  ctx.poner((s) => ({ resultadosWhatsapp: { ...s.resultadosWhatsapp, [fuente]: resultado } }));
}

const acciones = {
  cambiarTambien: (ctx, v) => ctx.poner({ tambienWhatsapp: Boolean(v) }),
  pedirEnvio: (ctx, envio) => ctx.poner({ envioPorConfirmar: envio }),
  cancelarEnvio: (ctx) => ctx.poner({ envioPorConfirmar: null }),
  async confirmarEnvio(ctx) {
    const e = ctx.almacen.leer();
    const envio = deSlice(e).envioPorConfirmar;
    const chat = sel.chatAbierto(e);
    if (!envio || !chat || !sel.perfil(e)) return;
    ctx.poner({ envioPorConfirmar: null });
    await registrar(ctx, chat.id, envio.action, envio.sourceId);
  },
  async reintentarEnvio(ctx, accion, fuente) {
    const e = ctx.almacen.leer();
    const chat = sel.chatAbierto(e);
    if (!chat || !sel.perfil(e)) return;
    await registrar(ctx, chat.id, accion, fuente);
  },
  recargarPersonas(ctx) {
    const e = ctx.almacen.leer();
    const chat = sel.chatAbierto(e);
    const enlace = enlaceAbierto(e);
    if (!chat || !enlace) return Promise.resolve();
    return intentar(
      'personas del grupo de WhatsApp',
      personasWhatsapp(sel.empresa(e), chat.id, enlace.id).then((personas) => {
        const ahora = ctx.almacen.leer();
        if (sel.chatAbiertoId(ahora) === chat.id && enlaceAbierto(ahora)?.id === enlace.id)
          ctx.poner({ personasEnlace: personas });
      }),
    );
  },
  // The group editor's panel: after a link or unlink, the links of the list's group chats.
  recargarEnlaces(ctx) {
    return recargasDe.get(ctx.almacen)?.() ?? Promise.resolve();
  },
};

export default {
  id: ID,
  textos,
  estadoInicial,
  acciones,
  // The switch and the link of the moment the user sent.
  antesDeEnviar: ({ chat }, ctx) => ({
    encendido: ctx.leer().tambienWhatsapp === true,
    enlace: ctx.leer().enlacesPorChat?.[chat.id] ?? null,
  }),
  despuesDeEnviar: async (fila, foto, ctx) => {
    if (sel.chatAbierto(ctx.almacen.leer())?.id === ctx.chat.id) ctx.poner({ tambienWhatsapp: false });
    if (!foto?.encendido || foto.enlace?.status !== 'active' || fila?.message_type !== 'text') return;
    await registrar(ctx, ctx.chat.id, 'message', fila.id);
  },
  ranuras: (ctx) => {
    mantenerEnlaces(ctx);
    mantenerPersonas(ctx);
    return {
      vinculosWhatsApp: (estado) => deSlice(estado).enlacesPorChat ?? VACIO,
      InterruptorWhatsApp: Interruptor,
      alEncolar: () => ctx.poner({ tambienWhatsapp: false }),
      'burbuja.esMensajeWhatsApp': (fila) => esDeWhatsapp(fila),
      'burbuja.remitenteWhatsApp': (estado, fila) =>
        etiquetaRemitente(fila, deSlice(estado).personasEnlace, sel.personas(estado)),
      'burbuja.ReconocerWhatsApp': ReconocerConectado,
      'burbuja.BotonesWhatsApp': BotonesConectados,
      'burbuja.ResultadoWhatsApp': ResultadosConectados,
      superpuestos: ConfirmacionEnvio,
      PanelWhatsapp: PanelConectado,
    };
  },
};
