// State and behaviour of the messaging screens: chat list, open conversation,
// composer, outbox. Front end II's operations arrive through `ranuras`; each
// is optional, and what it would load stays empty without it.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { esErrorDeRed } from '../nucleo/backend.js';
import {
  cacheActual, cargarCache, encolarEnvio, escucharCache, guardarChats, guardarMensajesChat,
  quitarDeCola, quitarRechazado, rechazarEnvio,
} from './cache.js';
import { vaciarBandeja } from './bandeja.js';
import {
  Borradores, ejecutarComando, elegirMencion, esComando, respuestaDelChat, sugerenciasMencion,
} from './comandos.js';
import {
  GuardiaChat, canalChat, canalEscribiendo, canalMiembros, filasVisibles, fusionarPagina, lecturasAjenas,
  marcarLeido, marcarNoLeido, miembrosChat, paginaMensajes, personasChat,
} from './conversacion.js';
import { avisarMenciones, borrarMensaje, editarMensaje, enviarMensaje, preguntarAsistente, tieneAdjunto } from './envio.js';
import {
  GuardiaLista, canalLista, canalUsuario, cargarChats, contarNoLeidos, filtrarChats, idsMisChats, titulosChats,
  usuariosEmpresa,
} from './lista.js';
import { ahoraIso, nuevoId } from './texto.js';

export const PERIODO_BANDEJA_MS = 15_000;
export const ESPERA_LECTURA_MS = 250;
export const PAUSA_ESCRIBIENDO_MS = 1_500;
export const MUESTRA_ESCRIBIENDO_MS = 3_000;
// Realtime events come in bursts (an insert, then the chat row's update):
// one reload per short window is enough.
export const VENTANA_RAFAGA_MS = 120;

const vacio = Object.freeze({});

// A reload that brings the same data keeps the old objects, so nothing re-renders.
function igual(a, b) {
  if (a === b) return true;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}
const siCambio = (nuevo) => (previo) => (igual(previo, nuevo) ? previo : nuevo);

function unaVezPorRafaga(fn, ms) {
  let t = null;
  const llamar = (...args) => {
    if (t) clearTimeout(t);
    t = setTimeout(() => { t = null; fn(...args); }, ms);
  };
  llamar.cancelar = () => { if (t) clearTimeout(t); t = null; };
  return llamar;
}

export function useMensajeria({ perfil, textos, mostrarToast = () => {}, alAbrirChat, ranuras = vacio }) {
  const [chats, setChats] = useState([]);
  const [titulos, setTitulos] = useState({});
  const [noLeidos, setNoLeidos] = useState({});
  const [offline, setOffline] = useState(false);
  const [busqueda, setBusqueda] = useState('');
  const [soloNoLeidos, setSoloNoLeidos] = useState(false);
  const [verArchivados, setVerArchivados] = useState(false);
  const [rechazados, setRechazados] = useState([]);

  const [chatAbierto, setChatAbierto] = useState(null);
  const [chatVuelta, setChatVuelta] = useState(null);
  const [mensajes, setMensajes] = useState([]);
  const [tareas, setTareas] = useState([]);
  const [lecturas, setLecturas] = useState({});
  const [fijados, setFijados] = useState([]);
  const [reacciones, setReacciones] = useState([]);
  const [miembros, setMiembros] = useState(() => new Set());
  const [personas, setPersonas] = useState([]);
  const [escribiendo, setEscribiendo] = useState('');
  const [filtro, setFiltro] = useState('all');
  const [hayMas, setHayMas] = useState(false);

  const [texto, setTexto] = useState('');
  const [respuesta, setRespuesta] = useState(null);
  const [confirmacion, setConfirmacion] = useState(null);
  const [nubeOcupada, setNubeOcupada] = useState(false);
  const [versionCola, setVersionCola] = useState(0);

  const perfilRef = useRef(perfil);
  perfilRef.current = perfil;
  const chatAbiertoRef = useRef(null);
  const verArchivadosRef = useRef(verArchivados);
  verArchivadosRef.current = verArchivados;
  const ranurasRef = useRef(ranuras);
  ranurasRef.current = ranuras;
  const textosRef = useRef(textos);
  textosRef.current = textos;
  const toastRef = useRef(mostrarToast);
  toastRef.current = mostrarToast;
  const guardia = useRef(new GuardiaChat()).current;
  const guardiaLista = useRef(new GuardiaLista()).current;
  const borradores = useRef(new Borradores()).current;
  const idEnvio = useRef(null);
  const enVuelo = useRef(new Set()).current;
  const temporizadorLectura = useRef(null);
  const ultimoEscrito = useRef(0);
  const enviadorEscribiendo = useRef(null);
  const bandejaCorriendo = useRef(false);
  const intentosBandeja = useRef(new Map()).current;
  const horaPendiente = useRef(new Map()).current;
  const personasRef = useRef(personas);
  personasRef.current = personas;

  const avisarCola = useCallback(() => setVersionCola((v) => v + 1), []);
  const mismoChat = (id) => chatAbiertoRef.current?.id === id;

  // The list loader: only the answer of the latest started load is applied.
  const cargarLista = useCallback(async (p = perfilRef.current) => {
    if (!p) return;
    const vigente = guardiaLista.pedido();
    let lista;
    try {
      const [cargados, nl, ids] = await Promise.all([
        cargarChats(p, verArchivadosRef.current), contarNoLeidos(p), idsMisChats(p),
      ]);
      if (!vigente()) return;
      lista = cargados;
      setChats(siCambio(lista));
      guardarChats(lista, ids);
      setRechazados(siCambio([...cacheActual().rejected]));
      setOffline(false);
      const abierto = chatAbiertoRef.current;
      setNoLeidos(siCambio(abierto ? { ...nl, [abierto.id]: 0 } : nl));
      if (abierto && (abierto.context_type === 'personal' || abierto.context_type === 'project')
        && !lista.some((c) => c.id === abierto.id)) {
        setChatAbierto(null);
      }
      avisarCola();
    } catch {
      if (!vigente()) return;
      const guardados = cacheActual().threads;
      if (guardados.length) setChats(guardados);
      setOffline(true);
      return;
    }
    const t = await titulosChats(lista, p.userId);
    if (vigente()) setTitulos(siCambio(t));
  }, [guardiaLista, avisarCola]);

  const cargarListaRafaga = useMemo(() => unaVezPorRafaga(() => cargarLista(), VENTANA_RAFAGA_MS), [cargarLista]);

  // Start of the list: cache first, then the backend; both channels at once.
  const userId = perfil?.userId;
  const empresaId = perfil?.institutionId;
  useEffect(() => {
    if (!userId) return undefined;
    let vivo = true;
    cargarCache(userId).then((c) => {
      if (!vivo) return;
      setRechazados([...c.rejected]);
      if (c.threads.length) setChats(c.threads);
      avisarCola();
      cargarLista();
    });
    const dejarDeEscuchar = escucharCache((c) => {
      if (!vivo) return;
      setRechazados([...c.rejected]);
      avisarCola();
    });
    const quitarLista = canalLista(userId, cargarListaRafaga);
    const quitarUsuario = canalUsuario(userId, (aviso) => {
      const abierto = chatAbiertoRef.current;
      if (abierto && abierto.id === aviso.thread_id
        && ['te_sacaron', 'chat_borrado', 'chat_archivado'].includes(aviso.tipo)) {
        setChatAbierto(null);
      }
      cargarLista();
    });
    return () => {
      vivo = false;
      dejarDeEscuchar();
      cargarListaRafaga.cancelar();
      quitarLista();
      quitarUsuario();
    };
  }, [userId, empresaId, verArchivados, cargarLista, cargarListaRafaga, avisarCola]);

  const cargarConversacion = useCallback(async (chat, marcar = false) => {
    const p = perfilRef.current;
    if (!p || !chat) return;
    const r = ranurasRef.current;
    const vigente = guardia.pedido(chat.id);
    try {
      const [pagina, tareasChat, fijadosChat, reaccionesChat, lecturasChat, miembrosLista] = await Promise.all([
        paginaMensajes(chat.id),
        r.tareasDelChat ? r.tareasDelChat(chat) : [],
        r.mensajesFijados ? r.mensajesFijados(chat.id) : [],
        r.reaccionesDelChat ? r.reaccionesDelChat(chat.id) : [],
        lecturasAjenas(chat.id, p.userId),
        miembrosChat(chat.id),
      ]);
      const filas = r.conciliarAdjunto
        ? await Promise.all(pagina.map((f) => (f.metadata?.uploading === true
          ? r.conciliarAdjunto(f, false, p.userId).catch(() => f)
          : f)))
        : pagina;
      if (!vigente()) return;
      setMiembros(new Set(miembrosLista.map((m) => m.user_id)));
      setTareas(tareasChat || []);
      setLecturas(lecturasChat);
      setMensajes((previas) => fusionarPagina(previas, chat.id, filas));
      guardarMensajesChat(chat.id, filas);
      setFijados(fijadosChat || []);
      setReacciones(reaccionesChat || []);
    } catch {
      if (!vigente()) return;
      setMiembros(new Set());
      const guardadas = cacheActual().messages[chat.id];
      if (guardadas) setMensajes(guardadas);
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
  }, [guardia]);

  // Opening a chat: before paint, so no frame shows the old chat's rows.
  const chatId = chatAbierto?.id ?? null;
  chatAbiertoRef.current = chatAbierto;
  useLayoutEffect(() => {
    const chat = chatAbiertoRef.current;
    guardia.abrir(chat?.id ?? null);
    if (temporizadorLectura.current) clearTimeout(temporizadorLectura.current);
    temporizadorLectura.current = null;
    setRespuesta(null);
    setConfirmacion(null);
    idEnvio.current = null;
    setTexto(borradores.leer(chat?.id));
    setMiembros(new Set());
    setEscribiendo('');
    if (!chat) return undefined;
    setMensajes([]);
    setTareas([]);
    setHayMas(false);
    cargarConversacion(chat, true);
    if (userId) {
      personasChat(chat, textos.textoPlano('personName') || '').then((ps) => {
        if (mismoChat(chat.id)) setPersonas(ps);
      }, () => {});
    }
    const recargar = unaVezPorRafaga(() => {
      cargarConversacion(chat);
      if (temporizadorLectura.current) clearTimeout(temporizadorLectura.current);
      temporizadorLectura.current = setTimeout(() => {
        temporizadorLectura.current = null;
        const p = perfilRef.current;
        if (p && mismoChat(chat.id)) marcarLeido(chat.id, p.userId).catch(() => {});
      }, ESPERA_LECTURA_MS);
    }, VENTANA_RAFAGA_MS);
    const quitarChat = canalChat(chat.id, recargar, () => {
      const p = perfilRef.current;
      if (!p) return;
      lecturasAjenas(chat.id, p.userId).then((l) => { if (mismoChat(chat.id)) setLecturas(l); }, () => {});
    });
    const quitarMiembros = canalMiembros(chat.id, () => {
      setMiembros(new Set());
      cargarConversacion(chat);
    });
    const r = ranurasRef.current;
    const quitarReacciones = r.canalReacciones && r.reaccionesDelChat
      ? r.canalReacciones(chat.id, () => {
        r.reaccionesDelChat(chat.id).then((x) => { if (mismoChat(chat.id)) setReacciones(x); }, () => {});
      })
      : null;
    const temporizadoresEscribiendo = new Set();
    const canalEsc = canalEscribiendo(chat.id, (nombre) => {
      if (nombre === perfilRef.current?.displayName) return;
      setEscribiendo(nombre);
      const t = setTimeout(() => {
        temporizadoresEscribiendo.delete(t);
        setEscribiendo('');
      }, MUESTRA_ESCRIBIENDO_MS);
      temporizadoresEscribiendo.add(t);
    });
    ultimoEscrito.current = 0;
    enviadorEscribiendo.current = canalEsc.send;
    return () => {
      recargar.cancelar();
      quitarChat();
      quitarMiembros();
      if (quitarReacciones) quitarReacciones();
      canalEsc.close();
      for (const t of temporizadoresEscribiendo) clearTimeout(t);
      enviadorEscribiendo.current = null;
      if (temporizadorLectura.current) clearTimeout(temporizadorLectura.current);
      temporizadorLectura.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chatId, userId]);

  useEffect(() => { setHayMas(mensajes.length >= 50); }, [mensajes.length]);

  // Outbox loop: at once, every 15 s, and when the browser is back online.
  useEffect(() => {
    const p = perfilRef.current;
    if (!userId || !p) return undefined;
    let vivo = true;
    const correr = async () => {
      if (!vivo || bandejaCorriendo.current || navigator.onLine === false) return;
      bandejaCorriendo.current = true;
      const opciones = { intentos: intentosBandeja };
      try {
        const ok = await vaciarBandeja(
          [...cacheActual().queue],
          async (e) => {
            const fila = await enviarMensaje(p, e.threadId, e.content, e.reply, e.id);
            if (mismoChat(e.threadId)) {
              setMensajes((ms) => (ms.some((m) => m.id === fila.id) ? ms : [...ms, fila]));
            }
          },
          (id) => { quitarDeCola(id); horaPendiente.delete(id); avisarCola(); },
          (e) => {
            rechazarEnvio(e);
            setRechazados([...cacheActual().rejected]);
            setMensajes((ms) => ms.filter((m) => m.id !== e.id));
            toastRef.current(textosRef.current.textoChat('send_rejected'));
          },
          opciones,
        );
        if (!vivo) return;
        if (ok) {
          setOffline(false);
          cargarLista(p);
        } else if (esErrorDeRed(opciones.error)) {
          setOffline(true);
        }
      } catch {
        /* the next run tries again */
      } finally {
        bandejaCorriendo.current = false;
      }
    };
    correr();
    const intervalo = setInterval(correr, PERIODO_BANDEJA_MS);
    window.addEventListener('online', correr);
    return () => {
      vivo = false;
      clearInterval(intervalo);
      window.removeEventListener('online', correr);
    };
  }, [userId, cargarLista, avisarCola, intentosBandeja, horaPendiente]);

  // ---- composer ----

  const cambiarTexto = useCallback((valor) => {
    const chat = chatAbiertoRef.current;
    setTexto(valor);
    if (chat) borradores.guardar(chat.id, valor);
    idEnvio.current = null;
    const p = perfilRef.current;
    if (p && chat && Date.now() - ultimoEscrito.current > PAUSA_ESCRIBIENDO_MS) {
      ultimoEscrito.current = Date.now();
      try { enviadorEscribiendo.current?.(p); } catch { /* typing is a hint */ }
    }
  }, [borradores]);

  const elegirSugerencia = useCallback((persona) => {
    const chat = chatAbiertoRef.current;
    setTexto((t) => {
      const nuevo = elegirMencion(t, persona);
      if (chat) borradores.guardar(chat.id, nuevo);
      return nuevo;
    });
    idEnvio.current = null;
  }, [borradores]);

  const agregarFila = (chatIdFila, fila) => {
    if (!mismoChat(chatIdFila)) return;
    setMensajes((ms) => (ms.some((m) => m.id === fila.id) ? ms : [...ms, fila]));
  };

  const enviarDesdeComposer = useCallback(async (evento) => {
    evento?.preventDefault?.();
    const p = perfilRef.current;
    const chat = chatAbiertoRef.current;
    if (!p || !chat) return;
    const texto = borradores.leer(chat.id);
    if (!texto.trim()) return;
    // A second Enter while the first send is under way would store a
    // command or an assistant row twice.
    if (enVuelo.has(chat.id)) return;
    enVuelo.add(chat.id);
    const { textoChat, textoComun, textoPlano } = textosRef.current;
    const r = ranurasRef.current;
    const respondida = respuestaDelChat(respuestaRef.current, chat.id);
    const conWhatsApp = Boolean(r.whatsappEncendido);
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
          toastRef.current(textoChat('command_failed'));
        }
        return;
      }
      const comando = esComando(texto);
      let fila;
      try {
        if (comando) {
          fila = await ejecutarComando(p, chat, texto, personasRef.current);
          if (!fila) {
            toastRef.current(textoChat('unknown_command'));
            return;
          }
        } else {
          if (!idEnvio.current) idEnvio.current = nuevoId();
          fila = await enviarMensaje(p, chat.id, texto, respondida, idEnvio.current);
        }
      } catch (error) {
        if (!comando && esErrorDeRed(error)) {
          const id = idEnvio.current || nuevoId();
          const entrada = { id, threadId: chat.id, content: texto };
          if (respondida) entrada.reply = respondida;
          horaPendiente.set(id, ahoraIso());
          encolarEnvio(entrada);
          avisarCola();
          r.alEncolar?.();
          borradores.limpiar(chat.id);
          if (mismoChat(chat.id)) {
            setTexto('');
            idEnvio.current = null;
            setRespuesta(null);
          }
          setOffline(true);
        } else {
          toastRef.current(comando ? textoChat('command_failed') : textoComun('errorUnexpected'));
        }
        return;
      }
      agregarFila(chat.id, fila);
      if (fila.message_type === 'text') {
        avisarMenciones(p, chat, fila, personasRef.current).catch(() => {});
      }
      borradores.limpiar(chat.id);
      if (mismoChat(chat.id)) {
        setTexto('');
        idEnvio.current = null;
        setRespuesta(null);
      }
      r.alEnviar?.({ fila, chat, conWhatsApp });
      cargarLista();
    } finally {
      enVuelo.delete(chat.id);
    }
  }, [borradores, enVuelo, horaPendiente, avisarCola, cargarLista]);

  const respuestaRef = useRef(respuesta);
  respuestaRef.current = respuesta;

  // ---- message actions and the confirmation dialog ----

  const accionMensaje = useCallback(async (fila, accion) => {
    const p = perfilRef.current;
    if (!p) return;
    const r = ranurasRef.current;
    const { textoComun, textoPlano } = textosRef.current;
    try {
      if (accion === 'reply') setRespuesta(fila);
      else if (accion === 'copy') await navigator.clipboard.writeText(String(fila.content ?? ''));
      else if (accion === 'edit') {
        if (!tieneAdjunto(fila.metadata)) setConfirmacion({ type: 'edit', message: fila, value: fila.content ?? '' });
      } else if (accion === 'delete') setConfirmacion({ type: 'delete', message: fila, value: '' });
      else if (accion === 'pin' && r.fijarMensaje) {
        await r.fijarMensaje(p, fila);
        setFijados(await r.mensajesFijados(fila.thread_id));
      } else if (accion === 'unpin' && r.desfijarMensaje) {
        await r.desfijarMensaje(fila);
        setFijados(await r.mensajesFijados(fila.thread_id));
      }
    } catch (e) {
      toastRef.current(e?.message === 'limit' ? textoPlano('pinLimit') : textoComun('errorUnexpected'));
    }
  }, []);

  const confirmarAccion = useCallback(async () => {
    const p = perfilRef.current;
    const c = confirmacionRef.current;
    if (!p || !c) return;
    const r = ranurasRef.current;
    try {
      if (c.type === 'edit' && c.message) await editarMensaje(c.message, p, c.value);
      if (c.type === 'delete' && c.message) await borrarMensaje(c.message, p);
      const abierto = chatAbiertoRef.current;
      if ((c.type === 'archive' || c.type === 'delete_project') && abierto) {
        if (!r.archivarChat) throw new Error('sin-archivo');
        await r.archivarChat(abierto, false);
        setChatAbierto(null);
        cargarLista();
      } else if (abierto) {
        await cargarConversacion(abierto);
      }
      setConfirmacion(null);
    } catch {
      toastRef.current(textosRef.current.textoComun('errorUnexpected'));
    }
  }, [cargarLista, cargarConversacion]);
  const confirmacionRef = useRef(confirmacion);
  confirmacionRef.current = confirmacion;

  const reabrirChat = useCallback(async () => {
    const chat = chatAbiertoRef.current;
    const r = ranurasRef.current;
    if (!chat) return;
    try {
      if (!r.archivarChat) throw new Error('sin-archivo');
      await r.archivarChat(chat, true);
      setChatAbierto(null);
      cargarLista();
    } catch {
      toastRef.current(textosRef.current.textoComun('errorUnexpected'));
    }
  }, [cargarLista]);

  const marcarComoNoLeido = useCallback(async () => {
    const chat = chatAbiertoRef.current;
    const p = perfilRef.current;
    if (!chat || !p) return;
    try {
      await marcarNoLeido(chat.id, p.userId);
      setNoLeidos((m) => ({ ...m, [chat.id]: 1 }));
      setChatAbierto(null);
    } catch { /* nothing changes */ }
  }, []);

  const cargarAnteriores = useCallback(async () => {
    const chat = chatAbiertoRef.current;
    if (!chat || !mensajesRef.current.length) return;
    try {
      const antes = mensajesRef.current[0].created_at;
      const filas = await paginaMensajes(chat.id, antes);
      if (!mismoChat(chat.id)) return;
      setMensajes((ms) => filas.filter((f) => !ms.some((m) => m.id === f.id)).concat(ms));
    } catch {
      toastRef.current(textosRef.current.textoComun('errorUnexpected'));
    }
  }, []);
  const mensajesRef = useRef(mensajes);
  mensajesRef.current = mensajes;

  const reintentarRechazado = useCallback((entrada) => {
    quitarRechazado(entrada.id);
    horaPendiente.set(entrada.id, ahoraIso());
    encolarEnvio(entrada);
    setRechazados([...cacheActual().rejected]);
    avisarCola();
  }, [horaPendiente, avisarCola]);

  // A row given back by a piece of the conversation (voice note, upload):
  // replaces the row with its id, or joins the end.
  const ponerFila = useCallback((fila) => {
    if (!fila || !mismoChat(fila.thread_id)) return;
    setMensajes((ms) => (ms.some((x) => x.id === fila.id) ? ms.map((x) => (x.id === fila.id ? fila : x)) : [...ms, fila]));
  }, []);

  // The task dialog offers the whole company: the people list becomes its users.
  const cargarPersonasEmpresa = useCallback(async () => {
    const p = perfilRef.current;
    if (!p) return;
    try {
      setPersonas(await usuariosEmpresa(p));
    } catch {
      toastRef.current(textosRef.current.textoComun('errorUnexpected'));
    }
  }, []);

  const limpiarBorradores = useCallback(() => borradores.limpiar(), [borradores]);

  // After sign-out nothing of the last user stays on screen.
  const vaciar = useCallback(() => {
    setChats([]);
    setTitulos({});
    setNoLeidos({});
    setChatAbierto(null);
    setChatVuelta(null);
    setMensajes([]);
    setRechazados([]);
    setPersonas([]);
    setOffline(false);
    avisarCola();
  }, [avisarCola]);

  const abrirChat = useCallback((chat) => {
    setChatAbierto(chat);
    alAbrirChat?.(chat);
  }, [alAbrirChat]);

  // ---- values worked out on each render ----

  const chatsVisibles = useMemo(
    () => filtrarChats(chats, { titulos, noLeidos, busqueda, soloNoLeidos }),
    [chats, titulos, noLeidos, busqueda, soloNoLeidos],
  );
  const filas = useMemo(
    () => (chatAbierto
      ? filasVisibles({
        mensajes, tareas, cola: cacheActual().queue, chatId: chatAbierto.id, perfil, filtro,
        horaPendiente: (id) => horaPendiente.get(id),
      })
      : []),
    // versionCola stands for the outbox's content, which lives outside React.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [mensajes, tareas, chatAbierto, perfil, filtro, versionCola],
  );
  const sugerencias = useMemo(
    () => sugerenciasMencion(texto, personas, perfil?.userId),
    [texto, personas, perfil?.userId],
  );

  return {
    // list
    chats, chatsVisibles, titulos, noLeidos, offline, busqueda, setBusqueda, soloNoLeidos, setSoloNoLeidos,
    verArchivados, setVerArchivados, rechazados, cargarLista, setChats, setOffline,
    // conversation
    chatAbierto, abrirChat, setChatAbierto, chatVuelta, setChatVuelta, mensajes, setMensajes, filas, tareas,
    lecturas, fijados, setFijados, reacciones, setReacciones, miembros, personas, setPersonas, escribiendo,
    filtro, setFiltro, hayMas, cargarAnteriores, cargarConversacion, marcarComoNoLeido, reabrirChat,
    // composer
    texto, cambiarTexto, respuesta, setRespuesta, sugerencias, elegirSugerencia, enviarDesdeComposer,
    nubeOcupada, setNubeOcupada, accionMensaje, confirmacion, setConfirmacion, confirmarAccion,
    reintentarRechazado, ponerFila, cargarPersonasEmpresa, limpiarBorradores, vaciar, versionCola,
  };
}
