// The composer's actions: the draft per chat and the typing signal, mentions, sending (text,
// chat command or assistant question, through the features' send pipeline), the bubble
// actions and the confirmation dialog they open.
import { esErrorDeRed } from '../nucleo/backend.js';
import { setterDe } from '../nucleo/almacen.js';
import { Borradores, ejecutarComando, elegirMencion, esComando, respuestaDelChat } from './comandos.js';
import {
  avisarMenciones,
  borrarMensaje,
  editarMensaje,
  enviarMensaje,
  metadatosDeRespuesta,
  preguntarAsistente,
  tieneAdjunto,
} from './envio.js';
import { ahoraIso, nuevoId } from './texto.js';
import { intentar } from '../nucleo/fallos.js';
import { cacheEnDisco, rechazarEnvio } from './cache.js';
import { filaPendiente } from './conversacion.js';

export const PAUSA_ESCRIBIENDO_MS = 1_500;
// How long the program's end waits for texts on their way (the program gives the page 3 s).
export const ESPERA_ENVIOS_AL_CERRAR_MS = 2_000;
// A send whose turn came after its user left the window.
const SU_USUARIO_SALIO = new Error('usuario-salio');

// `recargarChat(chat)`: the conversation's full load, after an edit or a deletion.
export function crearAccionesCompositor(base, { lista, bandeja, recargarChat }) {
  const {
    almacen,
    tablero,
    e,
    perfilActual,
    chatActual,
    mismoChat,
    toast,
    textos,
    ponerConversacion,
    ponerCompositor,
    agregarFila,
    ponerFilaEn,
    setMensajes,
    avisarCola,
  } = base;
  const { cargarLista, setOffline, rechazadosDeCache } = lista;
  const borradores = new Borradores();
  const enVuelo = new Set();
  // Plain texts between the click and the end of their send, in the order of the clicks (send
  // id → {entrada, fila, userId, enCola, hecho}). `fila`: the row shown as sending in its chat
  // (opening another chat empties the conversation, and coming back before the answer must
  // still show it; none once its user left the window). `userId`: whose text it is, whoever is
  // signed in when it ends. `enCola`: the program's end has put it in that user's outbox.
  const viajes = new Map();
  let ultimoEscrito = 0;
  let enviadorEscribiendo = null;

  const setTexto = setterDe(almacen, 'compositor', 'texto');
  const setRespuesta = setterDe(almacen, 'compositor', 'respuesta');
  const fijarConfirmacion = setterDe(almacen, 'compositor', 'confirmacion');
  // The caret goes back to the message box (the composer watches `foco`).
  const pedirFoco = () => ponerCompositor((k) => ({ foco: k.foco + 1 }));
  // Closing the dialog, by confirming or cancelling, gives the message box the caret back.
  const setConfirmacion = (v) => {
    fijarConfirmacion(v);
    if (!e().compositor.confirmacion) pedirFoco();
  };

  // A chat opened (or none): its draft in the box, no reply, no dialog.
  function alCambiarChat(chat) {
    ponerCompositor({ respuesta: null, confirmacion: null, texto: borradores.leer(chat?.id) });
  }

  // The open chat's typing channel; the returned function disconnects it.
  function conectarEscribiendo(enviar) {
    ultimoEscrito = 0;
    enviadorEscribiendo = enviar;
    return () => {
      enviadorEscribiendo = null;
    };
  }

  function cambiarTexto(valor) {
    const chat = chatActual();
    setTexto(valor);
    if (chat) borradores.guardar(chat.id, valor);
    const p = perfilActual();
    if (p && chat && Date.now() - ultimoEscrito > PAUSA_ESCRIBIENDO_MS) {
      ultimoEscrito = Date.now();
      intentar('aviso de escritura', () => enviadorEscribiendo?.(p)); // typing is a hint
    }
  }

  function elegirSugerencia(persona) {
    const chat = chatActual();
    const nuevo = elegirMencion(e().compositor.texto, persona);
    if (chat) borradores.guardar(chat.id, nuevo);
    setTexto(nuevo);
    pedirFoco();
  }

  // The stand-in row of a text that did not reach the backend (the outbox or the refused
  // list shows it from now on).
  const quitarEnCamino = (chatId, id) => {
    if (mismoChat(chatId)) setMensajes((ms) => ms.filter((m) => m.id !== id || !m.metadata?.enviando));
  };

  // The text of one send has left the box (on its way, or a command done). What the user typed
  // in that box meanwhile stays.
  const limpiarCompositor = (chatId, enviado) => {
    if (borradores.leer(chatId) !== enviado) return;
    borradores.limpiar(chatId);
    if (mismoChat(chatId)) ponerCompositor({ texto: '', respuesta: null });
  };

  async function enviarDesdeComposer(evento) {
    evento?.preventDefault?.();
    const p = perfilActual();
    const chat = chatActual();
    if (!p || !chat) return;
    const texto = borradores.leer(chat.id);
    if (!texto.trim()) return;
    const sinEspacio = texto.replace(/^\s+/, '');
    const pregunta = sinEspacio.toLowerCase().startsWith('/ask ');
    const comando = !pregunta && esComando(texto);
    // A second Enter while a command or a question is under way would store it twice; plain
    // texts, each with its own id, go out one after another in the order they were sent.
    const guardado = pregunta || comando;
    if (guardado && enVuelo.has(chat.id)) return;
    if (guardado) enVuelo.add(chat.id);
    const { textoChat, textoComun, textoPlano } = textos();
    // Whether the user who sent it is still the one signed in: what ends after that user left
    // the window is theirs alone, never shown to or done for the next one.
    const propio = () => perfilActual()?.userId === p.userId;
    const respondida = respuestaDelChat(e().compositor.respuesta, chat.id);
    // What the features need of this moment (a switch, a link), before anything awaits.
    const envio = { chat, texto };
    const fotos = tablero.antesDeEnviar(envio);
    let viaje = null;
    try {
      if (pregunta) {
        try {
          const contestacion = await preguntarAsistente(p, chat, sinEspacio.slice(5).trim());
          if (!propio()) return;
          agregarFila(chat.id, {
            id: nuevoId(),
            thread_id: chat.id,
            sender_id: 'ai',
            sender_name: textoPlano('assistantName') || '',
            message_type: 'ai_ask_combined',
            content: contestacion,
            metadata: null,
            created_at: ahoraIso(),
          });
          borradores.limpiar(chat.id);
          if (mismoChat(chat.id)) setTexto('');
        } catch {
          if (propio()) toast(textoChat('command_failed'));
        }
        return;
      }
      let fila;
      let entrada = null;
      try {
        if (comando) {
          fila = await ejecutarComando(p, chat, texto, e().conversacion.personas);
          if (!fila) {
            toast(textoChat('unknown_command'));
            return;
          }
        } else {
          // Each send has an id of its own from the click on: the outbox, a refused text's retry
          // and an edit or deletion on its way all keep it, so it is stored once.
          const id = nuevoId();
          entrada = { id, threadId: chat.id, content: texto };
          if (respondida) entrada.reply = respondida;
          // The text shows in the frame after the click, not after the backend's answer; the
          // box is free for the next one at once (the send keeps its own id).
          const enviando = {
            ...filaPendiente(entrada, p, ahoraIso()),
            metadata: { ...metadatosDeRespuesta(respondida), pending: true, enviando: true },
          };
          ponerFilaEn(chat.id, enviando);
          limpiarCompositor(chat.id, texto);
          let terminar;
          viaje = { entrada, fila: enviando, userId: p.userId, enCola: false };
          viaje.hecho = new Promise((r) => (terminar = r));
          viaje.terminar = terminar;
          viajes.set(id, viaje);
          try {
            fila = await enOrden(chat.id, () => {
              // Its turn came after its user left the window: it waits in that user's outbox.
              if (!propio()) throw SU_USUARIO_SALIO;
              return enviarMensaje(p, chat.id, texto, respondida, id);
            });
          } finally {
            viajes.delete(id);
          }
          // Put in the outbox as the program began to end: stored now, it leaves it.
          if (viaje.enCola) bandeja.retirar(id, p.userId);
        }
      } catch (error) {
        if (comando) {
          if (propio()) toast(textoChat('command_failed'));
          return;
        }
        // The text belongs to the user who sent it. Ended after that user left the window, it
        // waits in that user's outbox whatever the failure (what followed may have gone under
        // the next user's session): that user's next sign-in sends it, and hears the verdict.
        const suyo = propio();
        if (suyo) quitarEnCamino(chat.id, entrada.id);
        if (!suyo || error === SU_USUARIO_SALIO || esErrorDeRed(error)) {
          bandeja.encolar(entrada, p.userId);
          if (!suyo) return;
          avisarCola();
          tablero.emitir('alEncolar');
          if (esErrorDeRed(error)) setOffline(true);
        } else {
          // Refused: the text stays as a refused bubble, with its retry.
          if (viaje?.enCola) bandeja.retirar(entrada.id);
          rechazarEnvio(entrada);
          rechazadosDeCache();
          avisarCola();
          toast(textoComun('errorUnexpected'));
        }
        return;
      }
      // Stored after its user left the window: nothing more is done in the next user's name.
      if (!propio()) return;
      if (comando) agregarFila(chat.id, fila);
      else ponerFilaEn(chat.id, fila);
      if (fila.message_type === 'text') {
        intentar('push de menciones', () => avisarMenciones(p, chat, fila, e().conversacion.personas));
      }
      if (comando) limpiarCompositor(chat.id, texto);
      tablero.despuesDeEnviar(fila, fotos, envio);
      cargarLista();
    } finally {
      if (guardado) enVuelo.delete(chat.id);
      // Its outcome is in its user's outbox or refused texts, or stored: the program's end may go.
      viaje?.terminar();
    }
  }

  // The program is ending: the texts still on their way go to their users' outboxes first,
  // whoever is signed in now or none (the next sign-in of each sends them; their ids make a
  // repeat of one that did land store nothing), then their answers are waited for a while;
  // each one answered leaves the outbox again. `userId`: only that user's texts.
  async function guardarEnCaminoAlCerrar(userId = null, esperaMs = ESPERA_ENVIOS_AL_CERRAR_MS) {
    const suyos = [...viajes.values()].filter((v) => userId == null || v.userId === userId);
    if (!suyos.length) return;
    for (const v of suyos) {
      v.enCola = true;
      bandeja.encolar(v.entrada, v.userId);
    }
    await cacheEnDisco();
    let reloj;
    await Promise.race([
      Promise.all(suyos.map((v) => v.hecho)),
      new Promise((r) => {
        reloj = setTimeout(r, esperaMs);
      }),
    ]);
    clearTimeout(reloj);
    await cacheEnDisco();
  }

  // The texts of a chat leave one after another, in the order of their clicks.
  const envios = new Map();
  function enOrden(chatId, enviar) {
    const este = (envios.get(chatId) ?? Promise.resolve()).then(enviar);
    // settled either way: the caller handles this send's failure; the next one goes on
    const fin = Promise.allSettled([este]);
    envios.set(chatId, fin);
    fin.then(() => {
      if (envios.get(chatId) === fin) envios.delete(chatId);
    });
    return este;
  }

  // ---- bubble actions and the confirmation dialog ----

  async function accionMensaje(fila, accion) {
    const p = perfilActual();
    if (!p) return;
    const { textoComun, textoPlano } = textos();
    try {
      if (accion === 'reply') {
        setRespuesta(fila);
        pedirFoco();
      } else if (accion === 'copy') await navigator.clipboard.writeText(String(fila.content ?? ''));
      else if (accion === 'edit') {
        if (!tieneAdjunto(fila.metadata)) setConfirmacion({ type: 'edit', message: fila, value: fila.content ?? '' });
      } else if (accion === 'delete') setConfirmacion({ type: 'delete', message: fila, value: '' });
      else if (accion === 'pin') await tablero.una('fijarMensaje')?.(p, fila);
      else if (accion === 'unpin') await tablero.una('desfijarMensaje')?.(fila);
    } catch (x) {
      toast(x?.message === 'limit' ? textoPlano('pinLimit') : textoComun('errorUnexpected'));
    }
  }

  async function confirmarAccion() {
    const p = perfilActual();
    const c = e().compositor.confirmacion;
    // One run at a time: a second click while the first runs would repeat it (a deletion
    // that already happened then fails and reports an error after the success).
    if (!p || !c || e().compositor.confirmando) return;
    ponerCompositor({ confirmando: true });
    try {
      let fila = c.message;
      let valor = c.value;
      if (fila?.metadata?.pending) {
        // On its way right now: the edit or deletion applies to what gets stored.
        const enviada = bandeja.esperarEnvio(fila.id);
        if (enviada) {
          fila = (await enviada) ?? fila;
          // Cancelled while it waited: nothing changes. Still open: its text as it is now.
          const vigente = e().compositor.confirmacion;
          if (!vigente || vigente.type !== c.type || vigente.message?.id !== c.message.id) return;
          valor = vigente.value;
        }
      }
      // A text still in the outbox is corrected or withdrawn there; once it has left, the
      // stored row is.
      if (fila?.metadata?.pending && bandeja.enCola(fila.id)) {
        if (c.type === 'edit') bandeja.corregir(fila.id, valor);
        if (c.type === 'delete') bandeja.retirar(fila.id);
        setConfirmacion(null);
        return;
      }
      // Refused for good on its way: it stays among the refused texts, with copy and retry.
      if (fila?.metadata?.pending && bandeja.rechazado(fila.id)) throw new Error('rechazado');
      if (c.type === 'edit' && fila) await editarMensaje(fila, p, valor);
      if (c.type === 'delete' && fila) await borrarMensaje(fila, p);
      const abierto = chatActual();
      if ((c.type === 'archive' || c.type === 'delete_project') && abierto) {
        const archivar = tablero.una('archivarChat');
        if (!archivar) throw new Error('sin-archivo');
        await archivar(abierto, false);
        ponerConversacion({ chatAbierto: null });
        cargarLista();
      } else if (abierto) {
        await recargarChat(abierto);
      }
      setConfirmacion(null);
    } catch {
      toast(textos().textoComun('errorUnexpected'));
    } finally {
      ponerCompositor({ confirmando: false });
    }
  }

  return {
    alCambiarChat,
    conectarEscribiendo,
    cambiarTexto,
    setRespuesta,
    elegirSugerencia,
    enviarDesdeComposer,
    setNubeOcupada: setterDe(almacen, 'compositor', 'nubeOcupada'),
    accionMensaje,
    setConfirmacion,
    confirmarAccion,
    // The rows of this chat's texts still on their way, oldest first.
    // Only the signed-in user's: a window signed in anew shows nothing of the last user's.
    filasEnCamino: (chatId) =>
      [...viajes.values()]
        .filter((v) => v.fila && v.entrada.threadId === chatId && v.userId === perfilActual()?.userId)
        .map((v) => v.fila),
    guardarEnCaminoAlCerrar,
    // How many of the signed-in user's texts are on their way and not yet in the outbox.
    cuantosEnCamino: () => [...viajes.values()].filter((v) => !v.enCola && v.userId === perfilActual()?.userId).length,
    // The texts on their way go on (each ends in its own user's outbox), no longer shown.
    limpiarBorradores: () => {
      borradores.limpiar();
      for (const v of viajes.values()) v.fila = null;
    },
  };
}
