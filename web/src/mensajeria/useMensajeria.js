// State and behaviour of the messaging screens: chat list, open conversation, composer,
// outbox. The state lives in a store in slices (almacen.js); the actions below are plain
// functions over it, made once per mount. Features plug in through the registry
// (registro.js): their slices, their loads and their slots.
import { useEffect, useLayoutEffect, useState } from 'react';
import { esErrorDeRed } from '../nucleo/backend.js';
import { setterDe, useSeleccion } from '../nucleo/almacen.js';
import {
  cacheActual, cambiarEnCola, encolarEnvio, guardarMensajesChat, quitarDeCola, quitarRechazado,
  rechazarEnvio,
} from './cache.js';
import { VENTANA_RAFAGA_MS, crearAccionesLista, unaVezPorVentana } from './accionesLista.js';
import { vaciarBandeja } from './bandeja.js';
import {
  Borradores, ejecutarComando, elegirMencion, esComando, respuestaDelChat,
} from './comandos.js';
import {
  GuardiaChat, canalChat, canalEscribiendo, canalMiembros, fusionarPagina, lecturasAjenas,
  marcarLeido, marcarNoLeido, miembrosChat, paginaMensajes, personasChat,
} from './conversacion.js';
import { avisarMenciones, borrarMensaje, editarMensaje, enviarMensaje, preguntarAsistente, tieneAdjunto } from './envio.js';
import { usuariosEmpresa } from './lista.js';
import { ahoraIso, nuevoId } from './texto.js';
import { crearAlmacenMensajeria } from './almacen.js';
import { crearRegistro, funcionesDescubiertas } from './registro.js';
import { crearSelectores } from './selectores.js';

export const PERIODO_BANDEJA_MS = 15_000;
export const ESPERA_LECTURA_MS = 250;
export const PAUSA_ESCRIBIENDO_MS = 1_500;
export const MUESTRA_ESCRIBIENDO_MS = 3_000;
export { VENTANA_RAFAGA_MS, unaVezPorVentana };

// The actions over one store. `entorno` holds what changes from render to render
// (texts, toast, the chat-opened callback).
export function crearMensajeria({ almacen, registro, entorno }) {
  const guardia = new GuardiaChat();
  const borradores = new Borradores();
  const enVuelo = new Set();
  const intentosBandeja = new Map();
  const horaPendiente = new Map();
  const vivo = { idEnvio: null, temporizadorLectura: null, ultimoEscrito: 0, enviadorEscribiendo: null, bandejaCorriendo: false };

  const e = () => almacen.leer();
  const perfilActual = () => e().sesion.perfil;
  const chatActual = () => e().conversacion.chatAbierto;
  const mismoChat = (id) => chatActual()?.id === id;
  const toast = (x) => entorno.mostrarToast?.(x);
  const textos = () => entorno.textos;
  const C = (cambio) => almacen.poner('conversacion', cambio);
  const K = (cambio) => almacen.poner('compositor', cambio);

  const setMensajes = setterDe(almacen, 'conversacion', 'mensajes');
  const setPersonas = setterDe(almacen, 'conversacion', 'personas');
  const setTexto = setterDe(almacen, 'compositor', 'texto');
  const setRespuesta = setterDe(almacen, 'compositor', 'respuesta');
  const fijarConfirmacion = setterDe(almacen, 'compositor', 'confirmacion');
  // The caret goes back to the message box (the composer watches `foco`).
  const pedirFoco = () => K((k) => ({ foco: k.foco + 1 }));
  // Closing the dialog, by confirming or cancelling, gives the message box the caret back.
  const setConfirmacion = (v) => {
    fijarConfirmacion(v);
    if (!e().compositor.confirmacion) pedirFoco();
  };
  const avisarCola = () => almacen.poner('bandeja', (b) => ({ version: b.version + 1 }));
  const lista = crearAccionesLista({ almacen, avisarCola });
  const { cargarLista, rechazadosDeCache, setOffline, setNoLeidos } = lista;

  async function cargarConversacion(chat, marcar = false) {
    const p = perfilActual();
    if (!p || !chat) return;
    const vigente = guardia.pedido(chat.id);
    const conciliar = registro.una('conciliarAdjunto');
    const deFunciones = registro.cargarConversacion(chat);
    try {
      const [pagina, lecturasChat, miembrosLista] = await Promise.all([
        paginaMensajes(chat.id),
        lecturasAjenas(chat.id, p.userId),
        miembrosChat(chat.id),
      ]);
      const filas = conciliar
        ? await Promise.all(pagina.map((f) => (f.metadata?.uploading === true
          ? Promise.resolve().then(() => conciliar(f, false, p.userId)).catch(() => f)
          : f)))
        : pagina;
      const extras = await deFunciones;
      if (!vigente()) return;
      C((c) => ({
        miembros: new Set(miembrosLista.map((m) => m.user_id)),
        lecturas: lecturasChat,
        mensajes: fusionarPagina(c.mensajes, chat.id, filas),
        cargada: true,
      }));
      guardarMensajesChat(chat.id, filas);
      registro.aplicarCarga(extras);
    } catch {
      if (!vigente()) return;
      const guardadas = cacheActual().messages[chat.id];
      C(guardadas ? { miembros: new Set(), mensajes: guardadas, cargada: true } : { miembros: new Set(), cargada: true });
      setOffline(true);
      return;
    }
    if (marcar) {
      // Best effort, like the delayed marking: a refusal here says nothing
      // about the rows already shown or about the network.
      marcarLeido(chat.id, p.userId).then(() => {
        if (vigente()) setNoLeidos((m) => ({ ...m, [chat.id]: 0 }));
      }, () => {});
    }
  }

  function pararLectura() {
    if (vivo.temporizadorLectura) clearTimeout(vivo.temporizadorLectura);
    vivo.temporizadorLectura = null;
  }

  // Opening a chat (or none): before paint, so no frame shows the old chat's rows.
  function entrarEnChat(chat, userId) {
    guardia.abrir(chat?.id ?? null);
    pararLectura();
    vivo.idEnvio = null;
    K({ respuesta: null, confirmacion: null, texto: borradores.leer(chat?.id) });
    C(chat
      ? { miembros: new Set(), escribiendo: '', mensajes: [], hayMas: false, cargada: false }
      : { miembros: new Set(), escribiendo: '' });
    registro.cambiarChat(almacen, chat);
    if (!chat) return undefined;
    cargarConversacion(chat, true);
    if (userId) {
      personasChat(chat, textos().textoPlano('personName') || '').then((ps) => {
        if (mismoChat(chat.id)) setPersonas(ps);
      }, () => {});
    }
    const recargar = unaVezPorVentana(() => {
      cargarConversacion(chat);
      pararLectura();
      vivo.temporizadorLectura = setTimeout(() => {
        vivo.temporizadorLectura = null;
        const p = perfilActual();
        if (p && mismoChat(chat.id)) marcarLeido(chat.id, p.userId).catch(() => {});
      }, ESPERA_LECTURA_MS);
    }, VENTANA_RAFAGA_MS);
    const quitarChat = canalChat(chat.id, recargar, () => {
      const p = perfilActual();
      if (!p) return;
      lecturasAjenas(chat.id, p.userId).then((l) => { if (mismoChat(chat.id)) C({ lecturas: l }); }, () => {});
    });
    const quitarMiembros = canalMiembros(chat.id, () => {
      C({ miembros: new Set() });
      cargarConversacion(chat);
    });
    const temporizadoresEscribiendo = new Set();
    const canalEsc = canalEscribiendo(chat.id, (nombre) => {
      if (nombre === perfilActual()?.displayName) return;
      C({ escribiendo: nombre });
      const t = setTimeout(() => {
        temporizadoresEscribiendo.delete(t);
        C({ escribiendo: '' });
      }, MUESTRA_ESCRIBIENDO_MS);
      temporizadoresEscribiendo.add(t);
    });
    vivo.ultimoEscrito = 0;
    vivo.enviadorEscribiendo = canalEsc.send;
    return () => {
      recargar.cancelar();
      quitarChat();
      quitarMiembros();
      canalEsc.close();
      for (const t of temporizadoresEscribiendo) clearTimeout(t);
      vivo.enviadorEscribiendo = null;
      pararLectura();
    };
  }

  // Outbox loop: at once, every 15 s, and when the browser is back online.
  function iniciarBandeja(p) {
    let activo = true;
    const correr = async () => {
      if (!activo || vivo.bandejaCorriendo || navigator.onLine === false) return;
      vivo.bandejaCorriendo = true;
      const opciones = { intentos: intentosBandeja };
      let enviados = 0;
      try {
        const ok = await vaciarBandeja(
          [...cacheActual().queue],
          async (x) => {
            const fila = await enviarMensaje(p, x.threadId, x.content, x.reply, x.id);
            enviados += 1;
            if (mismoChat(x.threadId)) setMensajes((ms) => (ms.some((m) => m.id === fila.id) ? ms : [...ms, fila]));
          },
          (id) => { quitarDeCola(id); horaPendiente.delete(id); avisarCola(); },
          (x) => {
            rechazarEnvio(x);
            rechazadosDeCache();
            setMensajes((ms) => ms.filter((m) => m.id !== x.id));
            toast(textos().textoChat('send_rejected'));
          },
          opciones,
        );
        if (!activo) return;
        if (ok) {
          // The list's own channel keeps it current; an idle pass reloads it only when
          // something went out or the list may have missed changes.
          const vieja = lista.listaVieja();
          setOffline(false);
          if (enviados || vieja) cargarLista(p);
        } else if (esErrorDeRed(opciones.error)) {
          setOffline(true);
        }
      } catch {
        /* the next run tries again */
      } finally {
        vivo.bandejaCorriendo = false;
      }
    };
    correr();
    const intervalo = setInterval(correr, PERIODO_BANDEJA_MS);
    window.addEventListener('online', correr);
    return () => {
      activo = false;
      clearInterval(intervalo);
      window.removeEventListener('online', correr);
    };
  }

  // ---- composer ----

  function cambiarTexto(valor) {
    const chat = chatActual();
    setTexto(valor);
    if (chat) borradores.guardar(chat.id, valor);
    vivo.idEnvio = null;
    const p = perfilActual();
    if (p && chat && Date.now() - vivo.ultimoEscrito > PAUSA_ESCRIBIENDO_MS) {
      vivo.ultimoEscrito = Date.now();
      try { vivo.enviadorEscribiendo?.(p); } catch { /* typing is a hint */ }
    }
  }

  function elegirSugerencia(persona) {
    const chat = chatActual();
    const nuevo = elegirMencion(e().compositor.texto, persona);
    if (chat) borradores.guardar(chat.id, nuevo);
    setTexto(nuevo);
    vivo.idEnvio = null;
    pedirFoco();
  }

  const agregarFila = (chatIdFila, fila) => {
    if (!mismoChat(chatIdFila)) return;
    setMensajes((ms) => (ms.some((m) => m.id === fila.id) ? ms : [...ms, fila]));
  };

  const limpiarCompositor = (chatId) => {
    borradores.limpiar(chatId);
    if (mismoChat(chatId)) {
      K({ texto: '', respuesta: null });
      vivo.idEnvio = null;
    }
  };

  async function enviarDesdeComposer(evento) {
    evento?.preventDefault?.();
    const p = perfilActual();
    const chat = chatActual();
    if (!p || !chat) return;
    const texto = borradores.leer(chat.id);
    if (!texto.trim()) return;
    // A second Enter while the first send is under way would store a
    // command or an assistant row twice.
    if (enVuelo.has(chat.id)) return;
    enVuelo.add(chat.id);
    const { textoChat, textoComun, textoPlano } = textos();
    const respondida = respuestaDelChat(e().compositor.respuesta, chat.id);
    // What the features need of this moment (a switch, a link), before anything awaits.
    const envio = { chat, texto };
    const fotos = registro.antesDeEnviar(envio);
    try {
      const sinEspacio = texto.replace(/^\s+/, '');
      if (sinEspacio.toLowerCase().startsWith('/ask ')) {
        try {
          const pregunta = sinEspacio.slice(5).trim();
          const contestacion = await preguntarAsistente(p, chat, pregunta);
          agregarFila(chat.id, {
            id: nuevoId(), thread_id: chat.id, sender_id: 'ai', sender_name: textoPlano('assistantName') || '',
            message_type: 'ai_ask_combined', content: contestacion, metadata: null, created_at: ahoraIso(),
          });
          borradores.limpiar(chat.id);
          if (mismoChat(chat.id)) setTexto('');
        } catch {
          toast(textoChat('command_failed'));
        }
        return;
      }
      const comando = esComando(texto);
      let fila;
      try {
        if (comando) {
          fila = await ejecutarComando(p, chat, texto, e().conversacion.personas);
          if (!fila) {
            toast(textoChat('unknown_command'));
            return;
          }
        } else {
          if (!vivo.idEnvio) vivo.idEnvio = nuevoId();
          fila = await enviarMensaje(p, chat.id, texto, respondida, vivo.idEnvio);
        }
      } catch (error) {
        if (!comando && esErrorDeRed(error)) {
          const id = vivo.idEnvio || nuevoId();
          const entrada = { id, threadId: chat.id, content: texto };
          if (respondida) entrada.reply = respondida;
          horaPendiente.set(id, ahoraIso());
          encolarEnvio(entrada);
          avisarCola();
          registro.emitir('alEncolar');
          limpiarCompositor(chat.id);
          setOffline(true);
        } else {
          toast(comando ? textoChat('command_failed') : textoComun('errorUnexpected'));
        }
        return;
      }
      agregarFila(chat.id, fila);
      if (fila.message_type === 'text') {
        avisarMenciones(p, chat, fila, e().conversacion.personas).catch(() => {});
      }
      limpiarCompositor(chat.id);
      registro.despuesDeEnviar(fila, fotos, envio);
      cargarLista();
    } finally {
      enVuelo.delete(chat.id);
    }
  }

  // ---- message actions and the confirmation dialog ----

  async function accionMensaje(fila, accion) {
    const p = perfilActual();
    if (!p) return;
    const { textoComun, textoPlano } = textos();
    try {
      if (accion === 'reply') {
        setRespuesta(fila);
        pedirFoco();
      }
      else if (accion === 'copy') await navigator.clipboard.writeText(String(fila.content ?? ''));
      else if (accion === 'edit') {
        if (!tieneAdjunto(fila.metadata)) setConfirmacion({ type: 'edit', message: fila, value: fila.content ?? '' });
      } else if (accion === 'delete') setConfirmacion({ type: 'delete', message: fila, value: '' });
      else if (accion === 'pin') await registro.una('fijarMensaje')?.(p, fila);
      else if (accion === 'unpin') await registro.una('desfijarMensaje')?.(fila);
    } catch (x) {
      toast(x?.message === 'limit' ? textoPlano('pinLimit') : textoComun('errorUnexpected'));
    }
  }

  async function confirmarAccion() {
    const p = perfilActual();
    const c = e().compositor.confirmacion;
    if (!p || !c) return;
    try {
      // A text still in the outbox is corrected or withdrawn there; once it has left, the
      // stored row is.
      const enCola = c.message?.metadata?.pending && cacheActual().queue.some((x) => x.id === c.message.id);
      if (enCola && c.type === 'edit') {
        cambiarEnCola(c.message.id, c.value);
        avisarCola();
        setConfirmacion(null);
        return;
      }
      if (enCola && c.type === 'delete') {
        quitarDeCola(c.message.id);
        horaPendiente.delete(c.message.id);
        avisarCola();
        setConfirmacion(null);
        return;
      }
      if (c.type === 'edit' && c.message) await editarMensaje(c.message, p, c.value);
      if (c.type === 'delete' && c.message) await borrarMensaje(c.message, p);
      const abierto = chatActual();
      if ((c.type === 'archive' || c.type === 'delete_project') && abierto) {
        const archivar = registro.una('archivarChat');
        if (!archivar) throw new Error('sin-archivo');
        await archivar(abierto, false);
        C({ chatAbierto: null });
        cargarLista();
      } else if (abierto) {
        await cargarConversacion(abierto);
      }
      setConfirmacion(null);
    } catch {
      toast(textos().textoComun('errorUnexpected'));
    }
  }

  async function reabrirChat() {
    const chat = chatActual();
    if (!chat) return;
    try {
      const archivar = registro.una('archivarChat');
      if (!archivar) throw new Error('sin-archivo');
      await archivar(chat, true);
      C({ chatAbierto: null });
      cargarLista();
    } catch {
      toast(textos().textoComun('errorUnexpected'));
    }
  }

  async function marcarComoNoLeido() {
    const chat = chatActual();
    const p = perfilActual();
    if (!chat || !p) return;
    try {
      await marcarNoLeido(chat.id, p.userId);
      setNoLeidos((m) => ({ ...m, [chat.id]: 1 }));
      C({ chatAbierto: null });
    } catch { /* nothing changes */ }
  }

  async function cargarAnteriores() {
    const chat = chatActual();
    const actuales = e().conversacion.mensajes;
    if (!chat || !actuales.length) return;
    try {
      const filas = await paginaMensajes(chat.id, actuales[0].created_at);
      if (!mismoChat(chat.id)) return;
      setMensajes((ms) => filas.filter((f) => !ms.some((m) => m.id === f.id)).concat(ms));
    } catch {
      toast(textos().textoComun('errorUnexpected'));
    }
  }

  function reintentarRechazado(entrada) {
    quitarRechazado(entrada.id);
    horaPendiente.set(entrada.id, ahoraIso());
    encolarEnvio(entrada);
    rechazadosDeCache();
    avisarCola();
  }

  // A row given back by a piece of the conversation (voice note, upload):
  // replaces the row with its id, or joins the end.
  function ponerFila(fila) {
    if (!fila || !mismoChat(fila.thread_id)) return;
    setMensajes((ms) => (ms.some((x) => x.id === fila.id) ? ms.map((x) => (x.id === fila.id ? fila : x)) : [...ms, fila]));
  }

  // The task dialog offers the whole company: the people list becomes its users.
  async function cargarPersonasEmpresa() {
    const p = perfilActual();
    if (!p) return;
    try {
      setPersonas(await usuariosEmpresa(p));
    } catch {
      toast(textos().textoComun('errorUnexpected'));
    }
  }

  // After sign-out nothing of the last user stays on screen.
  function vaciar() {
    lista.vaciarLista();
    C({ chatAbierto: null, chatVuelta: null, mensajes: [], personas: [] });
    registro.reiniciar(almacen);
    avisarCola();
  }

  // Opening an archived chat turns the show-archived switch on, so the list reload that
  // follows keeps it open.
  function abrirChat(chat) {
    if (chat && chat.active === false && !e().lista.verArchivados) lista.setVerArchivados(true);
    C({ chatAbierto: chat });
    entorno.alAbrirChat?.(chat);
  }

  const m = {
    almacen,
    registro,
    // list
    cargarLista, setOffline,
    setChats: lista.setChats,
    setBusqueda: lista.setBusqueda,
    setSoloNoLeidos: lista.setSoloNoLeidos,
    setVerArchivados: lista.setVerArchivados,
    // conversation
    abrirChat,
    setChatAbierto: setterDe(almacen, 'conversacion', 'chatAbierto'),
    setChatVuelta: setterDe(almacen, 'conversacion', 'chatVuelta'),
    setMensajes, setPersonas,
    setFiltro: setterDe(almacen, 'conversacion', 'filtro'),
    cargarAnteriores, cargarConversacion, marcarComoNoLeido, reabrirChat,
    // composer
    cambiarTexto, setRespuesta, elegirSugerencia, enviarDesdeComposer,
    setNubeOcupada: setterDe(almacen, 'compositor', 'nubeOcupada'),
    accionMensaje, setConfirmacion, confirmarAccion,
    reintentarRechazado, ponerFila, cargarPersonasEmpresa,
    limpiarBorradores: () => borradores.limpiar(),
    vaciar,
    // effects, started by the hook
    iniciarLista: lista.iniciarLista, entrarEnChat, iniciarBandeja,
  };
  const selectores = crearSelectores({ registro, horaPendiente });
  m.selectores = selectores;
  // The current values, read at the moment (for actions and tests; components select instead).
  const leerDe = (seccion, clave) => ({ get: () => e()[seccion][clave], enumerable: true });
  Object.defineProperties(m, {
    chats: leerDe('lista', 'chats'),
    titulos: leerDe('lista', 'titulos'),
    noLeidos: leerDe('lista', 'noLeidos'),
    offline: leerDe('lista', 'offline'),
    busqueda: leerDe('lista', 'busqueda'),
    soloNoLeidos: leerDe('lista', 'soloNoLeidos'),
    verArchivados: leerDe('lista', 'verArchivados'),
    rechazados: leerDe('lista', 'rechazados'),
    chatAbierto: leerDe('conversacion', 'chatAbierto'),
    chatVuelta: leerDe('conversacion', 'chatVuelta'),
    mensajes: leerDe('conversacion', 'mensajes'),
    lecturas: leerDe('conversacion', 'lecturas'),
    miembros: leerDe('conversacion', 'miembros'),
    personas: leerDe('conversacion', 'personas'),
    escribiendo: leerDe('conversacion', 'escribiendo'),
    filtro: leerDe('conversacion', 'filtro'),
    hayMas: leerDe('conversacion', 'hayMas'),
    texto: leerDe('compositor', 'texto'),
    respuesta: leerDe('compositor', 'respuesta'),
    confirmacion: leerDe('compositor', 'confirmacion'),
    nubeOcupada: leerDe('compositor', 'nubeOcupada'),
    versionCola: leerDe('bandeja', 'version'),
    chatsVisibles: { get: () => selectores.chatsVisibles(e()), enumerable: true },
    filas: { get: () => selectores.filas(e()), enumerable: true },
    sugerencias: { get: () => selectores.sugerencias(e()), enumerable: true },
  });
  return m;
}

// The messaging core for one mounted frame. Returns the actions object (stable for the
// mount); components read the state through selectors (Ranura.jsx's useEstado).
export function useMensajeria({
  perfil, textos, mostrarToast = () => {}, alAbrirChat, funciones, almacen: almacenDado, contextoFunciones,
}) {
  const [m] = useState(() => {
    const almacen = almacenDado ?? crearAlmacenMensajeria();
    const registro = crearRegistro(funciones ?? funcionesDescubiertas());
    const entorno = {};
    const nucleo = crearMensajeria({ almacen, registro, entorno });
    nucleo.entorno = entorno;
    registro.conectar({ almacen, m: nucleo, entorno, ...contextoFunciones });
    return nucleo;
  });
  Object.assign(m.entorno, { textos, mostrarToast, alAbrirChat });
  const { almacen } = m;

  const userId = perfil?.userId;
  const empresaId = perfil?.institutionId;
  // The profile is part of the store (selectors read it); a new user starts the features afresh.
  useLayoutEffect(() => {
    const previo = almacen.leer().sesion.perfil;
    almacen.poner('sesion', { perfil: perfil ?? null });
    if (previo?.userId !== perfil?.userId) m.registro.reiniciar(almacen);
  }, [almacen, m, perfil]);

  const verArchivados = useEstadoSimple(almacen, (e) => e.lista.verArchivados);
  useEffect(() => (userId ? m.iniciarLista(userId) : undefined), [m, userId, empresaId, verArchivados]);

  const chatAbierto = useEstadoSimple(almacen, (e) => e.conversacion.chatAbierto);
  const chatId = chatAbierto?.id ?? null;
  useLayoutEffect(() => m.entrarEnChat(almacen.leer().conversacion.chatAbierto, userId), [m, almacen, chatId, userId]);

  const cuantos = useEstadoSimple(almacen, (e) => e.conversacion.mensajes.length);
  useEffect(() => { almacen.poner('conversacion', { hayMas: cuantos >= 50 }); }, [almacen, cuantos]);

  useEffect(() => {
    const p = almacen.leer().sesion.perfil;
    return userId && p ? m.iniciarBandeja(p) : undefined;
  }, [m, almacen, userId]);

  return m;
}

// The hook's own few subscriptions: only values that start or stop effects.
function useEstadoSimple(almacen, selector) {
  return useSeleccion(almacen, selector);
}
