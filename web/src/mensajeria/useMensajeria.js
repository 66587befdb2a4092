// State and behaviour of the messaging screens: chat list, open conversation, composer,
// outbox. The state lives in a store in slices (almacen.js); each slice's actions are plain
// functions over it (acciones*.js), made once per mount and gathered here into one object.
// Features plug in through the switchboard (tablero.js): their slices, their loads and their slots.
import { useEffect, useLayoutEffect, useState } from 'react';
import { useSeleccion } from '../nucleo/almacen.js';
import { alCerrarPrograma } from '../nucleo/cierre.js';
import { crearBase } from './accionesBase.js';
import { PERIODO_BANDEJA_MS, crearAccionesBandeja } from './accionesBandeja.js';
import { ESPERA_ENVIOS_AL_CERRAR_MS, PAUSA_ESCRIBIENDO_MS, crearAccionesCompositor } from './accionesCompositor.js';
import { ESPERA_LECTURA_MS, MUESTRA_ESCRIBIENDO_MS, crearAccionesConversacion } from './accionesConversacion.js';
import { VENTANA_RAFAGA_MS, crearAccionesLista, unaVezPorVentana } from './accionesLista.js';
import { crearAlmacenMensajeria } from './almacen.js';
import { cacheActual } from './cache.js';
import { crearTablero } from './tablero.js';
import { crearSelectores } from './selectores.js';

export {
  ESPERA_LECTURA_MS,
  MUESTRA_ESCRIBIENDO_MS,
  ESPERA_ENVIOS_AL_CERRAR_MS,
  PAUSA_ESCRIBIENDO_MS,
  PERIODO_BANDEJA_MS,
  VENTANA_RAFAGA_MS,
  unaVezPorVentana,
};

// The actions over one store. `entorno` holds what changes from render to render
// (texts, toast, the chat-opened callback).
export function crearMensajeria({ almacen, tablero, entorno }) {
  const base = crearBase({ almacen, tablero, entorno });
  const { ponerConversacion, e, avisarCola } = base;
  const lista = crearAccionesLista({ almacen, avisarCola });
  const bandeja = crearAccionesBandeja(base, lista);
  // The composer's edit and delete reload the open chat: bound once the conversation exists.
  const compositor = crearAccionesCompositor(base, {
    lista,
    bandeja,
    recargarChat: (chat) => conversacion.cargarConversacion(chat),
  });
  const conversacion = crearAccionesConversacion(base, { lista, compositor });

  // After sign-out, whoever ended the session, nothing of the last user stays on screen or in
  // the drafts the next user's composer would show and send.
  function vaciar() {
    // The session is over from here on, even while the sign-out still waits for the backend:
    // a late answer of the last user's must not reopen anything (see sesionVigente).
    almacen.poner('sesion', (s) => ({ vez: s.vez + 1 }));
    compositor.limpiarBorradores();
    lista.vaciarLista();
    ponerConversacion({ chatAbierto: null, chatOrigen: null, mensajes: [], personas: [] });
    tablero.reiniciar(almacen);
    avisarCola();
  }

  // What the signed-in user's sign-out would lose: the texts that have not left, those on
  // their way included (one that fails after the sign-out has no outbox left to wait in).
  function sinEnviar() {
    const cola = cacheActual();
    return cola.queue.length + cola.rejected.length + compositor.cuantosEnCamino();
  }

  const m = {
    almacen,
    tablero,
    // list
    cargarLista: lista.cargarLista,
    setOffline: lista.setOffline,
    setChats: lista.setChats,
    setBusqueda: lista.setBusqueda,
    setSoloNoLeidos: lista.setSoloNoLeidos,
    setVerArchivados: lista.setVerArchivados,
    // conversation
    abrirChat: conversacion.abrirChat,
    setChatAbierto: conversacion.setChatAbierto,
    setChatOrigen: conversacion.setChatOrigen,
    setMensajes: conversacion.setMensajes,
    setPersonas: conversacion.setPersonas,
    setFiltro: conversacion.setFiltro,
    cargarAnteriores: conversacion.cargarAnteriores,
    cargarConversacion: conversacion.cargarConversacion,
    marcarComoNoLeido: conversacion.marcarComoNoLeido,
    reabrirChat: conversacion.reabrirChat,
    ponerFila: conversacion.ponerFila,
    cargarPersonasEmpresa: conversacion.cargarPersonasEmpresa,
    // composer
    cambiarTexto: compositor.cambiarTexto,
    setRespuesta: compositor.setRespuesta,
    elegirSugerencia: compositor.elegirSugerencia,
    enviarDesdeComposer: compositor.enviarDesdeComposer,
    setNubeOcupada: compositor.setNubeOcupada,
    accionMensaje: compositor.accionMensaje,
    setConfirmacion: compositor.setConfirmacion,
    confirmarAccion: compositor.confirmarAccion,
    limpiarBorradores: compositor.limpiarBorradores,
    guardarEnCaminoAlCerrar: compositor.guardarEnCaminoAlCerrar,
    // outbox
    reintentarRechazado: bandeja.reintentarRechazado,
    vaciar,
    sinEnviar,
    // effects, started by the hook
    iniciarLista: lista.iniciarLista,
    entrarEnChat: conversacion.entrarEnChat,
    iniciarBandeja: bandeja.iniciarBandeja,
  };
  const selectores = crearSelectores({ tablero, horaPendiente: bandeja.horaPendiente });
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
    chatOrigen: leerDe('conversacion', 'chatOrigen'),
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
  perfil,
  textos,
  mostrarToast = () => {},
  alAbrirChat,
  funciones = [],
  almacen: almacenDado,
  contextoFunciones,
}) {
  const [m] = useState(() => {
    const almacen = almacenDado ?? crearAlmacenMensajeria();
    const tablero = crearTablero(funciones);
    const entorno = {};
    const mensajeria = crearMensajeria({ almacen, tablero, entorno });
    mensajeria.entorno = entorno;
    tablero.conectar({ almacen, m: mensajeria, entorno, ...contextoFunciones });
    return mensajeria;
  });
  Object.assign(m.entorno, { textos, mostrarToast, alAbrirChat });
  const { almacen } = m;

  const userId = perfil?.userId;
  const empresaId = perfil?.institutionId;
  // The profile is part of the store (selectors read it); a new user starts the features afresh.
  useLayoutEffect(() => {
    const previo = almacen.leer().sesion.perfil;
    const otroUsuario = previo?.userId !== perfil?.userId;
    almacen.poner('sesion', (s) => ({ perfil: perfil ?? null, vez: otroUsuario ? s.vez + 1 : s.vez }));
    if (otroUsuario) {
      m.tablero.reiniciar(almacen);
      // Drafts belong to the user who typed them.
      m.limpiarBorradores();
    }
  }, [almacen, m, perfil]);

  const verArchivados = useEstadoSimple(almacen, (e) => e.lista.verArchivados);
  useEffect(() => (userId ? m.iniciarLista(userId) : undefined), [m, userId, empresaId, verArchivados]);

  const chatAbierto = useEstadoSimple(almacen, (e) => e.conversacion.chatAbierto);
  const chatId = chatAbierto?.id ?? null;
  useLayoutEffect(() => m.entrarEnChat(almacen.leer().conversacion.chatAbierto, userId), [m, almacen, chatId, userId]);

  const cuantos = useEstadoSimple(almacen, (e) => e.conversacion.mensajes.length);
  useEffect(() => {
    almacen.poner('conversacion', { hayMas: cuantos >= 50 });
  }, [almacen, cuantos]);

  useEffect(() => {
    const p = almacen.leer().sesion.perfil;
    return userId && p ? m.iniciarBandeja(p) : undefined;
  }, [m, almacen, userId]);

  // Texts on their way when the program ends are in their users' outboxes at the next start,
  // also those of a user the window signed out by itself meanwhile.
  useEffect(() => alCerrarPrograma(() => m.guardarEnCaminoAlCerrar()), [m]);

  return m;
}

// The hook's own few subscriptions: only values that start or stop effects.
function useEstadoSimple(almacen, selector) {
  return useSeleccion(almacen, selector);
}
