// The chat list's actions over the messaging store: its start for a user (cache, channels,
// first load), the loader, and whether the list is stale enough for the outbox's periodic
// pass to reload it.
import { setterDe } from '../nucleo/almacen.js';
import { escucharRed } from '../nucleo/backend.js';
import { cacheActual, cargarCache, escucharCache, guardarChats, guardarTitulos } from './cache.js';
import {
  GuardiaLista,
  canalLista,
  canalUsuario,
  cargarChats,
  contarNoLeidos,
  idsMisChats,
  titulosChats,
} from './lista.js';
import { intentar } from '../nucleo/fallos.js';

// Realtime events come in bursts (an insert, then the chat row's update):
// one reload per short window is enough.
export const VENTANA_RAFAGA_MS = 120;

// The first call after a quiet spell runs at once and opens a window of `ms`; calls that come
// while it is open make one more call at its end, with the latest arguments (which opens the
// next window). A lone event costs no wait, a burst two calls, and a continuous stream one
// call per window.
export function unaVezPorVentana(fn, ms) {
  let t = null;
  let otraVez = false;
  let ultimos = [];
  const cerrar = () => {
    if (!otraVez) {
      t = null;
      return;
    }
    otraVez = false;
    t = setTimeout(cerrar, ms);
    fn(...ultimos);
  };
  const llamar = (...args) => {
    ultimos = args;
    if (t) {
      otraVez = true;
      return;
    }
    t = setTimeout(cerrar, ms);
    fn(...args);
  };
  llamar.cancelar = () => {
    if (t) clearTimeout(t);
    t = null;
    otraVez = false;
  };
  return llamar;
}

// A reload that brings the same data keeps the old objects, so nothing re-renders.
function igual(a, b) {
  if (a === b) return true;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}
export const siCambio = (nuevo) => (previo) => (igual(previo, nuevo) ? previo : nuevo);

const AVISOS_QUE_CIERRAN = ['te_sacaron', 'chat_borrado', 'chat_archivado'];

// `avisarCola` tells the screens that the outbox or the refused texts changed.
export function crearAccionesLista({ almacen, avisarCola }) {
  const guardia = new GuardiaLista();
  // What tells a current list from a stale one: a start under way, loads in flight, the last
  // load's outcome, and whether the list's change channel is joined (while it is, every
  // change of a chat or a membership reaches us as an event and reloads the list).
  const frescura = { iniciando: false, enCurso: 0, cargada: false, canalUnido: false };

  const e = () => almacen.leer();
  const perfilActual = () => e().sesion.perfil;
  const chatActual = () => e().conversacion.chatAbierto;
  const L = (cambio) => almacen.poner('lista', cambio);
  const ponerConversacion = (cambio) => almacen.poner('conversacion', cambio);
  const rechazadosDeCache = () => L((l) => ({ rechazados: siCambio([...cacheActual().rejected])(l.rechazados) }));
  // Without the backend, the titles of the last successful load (a personal chat keeps its
  // partner's name); a load that answers replaces them.
  const titulosDeCache = (l) => (Object.keys(l.titulos).length ? {} : { titulos: cacheActual().titles });

  // Only the answer of the latest started load is applied. The memberships are asked for
  // once, beside the chats: their number bounds the chats' pages, and they prune the cache. A list with nothing on screen yet shows
  // the first page as soon as it, its unread counts and its titles are in, while the rest
  // of a long list is still on its way; a list on screen changes only with the whole answer.
  async function cargarLista(p = perfilActual()) {
    if (!p) return;
    const vigente = guardia.pedido();
    frescura.enCurso += 1;
    const noLeidosDe = (nl) => {
      const abierto = chatActual();
      return abierto ? { ...nl, [abierto.id]: 0 } : nl;
    };
    const nombres = {};
    let completa = false;
    let titulosPrimeros = null;
    const pedidoNoLeidos = contarNoLeidos(p);
    const alPrimeraPagina = e().lista.chats.length
      ? undefined
      : (primeros) => {
          titulosPrimeros = titulosChats(primeros, p.userId, nombres);
          // the whole list's answer decides when the first page cannot be shown
          intentar(
            'primera página de la lista',
            Promise.all([pedidoNoLeidos, titulosPrimeros]).then(([nl, t]) => {
              if (!vigente() || completa || e().lista.chats.length) return;
              L((l) => ({
                chats: primeros,
                noLeidos: siCambio(noLeidosDe(nl))(l.noLeidos),
                titulos: siCambio(t)(l.titulos),
              }));
            }),
          );
        };
    let lista;
    try {
      const pedidoIds = idsMisChats(p);
      const cuantos = pedidoIds.then(
        (ids) => ids.length,
        () => null,
      );
      const [[cargados, ids], nl] = await Promise.all([
        Promise.all([cargarChats(p, e().lista.verArchivados, { alPrimeraPagina, cuantos }), pedidoIds]),
        pedidoNoLeidos,
      ]);
      completa = true;
      if (!vigente()) return;
      lista = cargados;
      const abierto = chatActual();
      L((l) => ({
        chats: siCambio(lista)(l.chats),
        offline: false,
        cargada: true,
        noLeidos: siCambio(noLeidosDe(nl))(l.noLeidos),
      }));
      // Stored once the list is on screen; the save itself waits for an idle moment.
      guardarChats(lista, ids);
      rechazadosDeCache();
      frescura.cargada = true;
      if (
        abierto &&
        (abierto.context_type === 'personal' || abierto.context_type === 'project') &&
        !lista.some((c) => c.id === abierto.id)
      ) {
        ponerConversacion({ chatAbierto: null });
      }
      avisarCola();
    } catch {
      completa = true;
      if (!vigente()) return;
      frescura.cargada = false;
      const guardados = cacheActual().threads;
      L((l) => ({ ...(guardados.length ? { chats: guardados } : {}), ...titulosDeCache(l), offline: true }));
      return;
    } finally {
      frescura.enCurso -= 1;
    }
    // The first page's people, still on their way, are not asked for twice.
    await titulosPrimeros;
    const t = await titulosChats(lista, p.userId, nombres);
    if (vigente()) {
      L((l) => ({ titulos: siCambio(t)(l.titulos) }));
      guardarTitulos(t);
    }
  }

  // Stale: no start or load under way, and the last load failed, none succeeded yet, or the
  // change channel is not joined (changes may have gone by unseen).
  function listaVieja() {
    if (frescura.iniciando || frescura.enCurso > 0) return false;
    return !frescura.cargada || e().lista.offline || !frescura.canalUnido;
  }

  // Start of the list for a user: cache first, then the backend; both channels at once.
  function iniciarLista(userId) {
    let activo = true;
    frescura.iniciando = true;
    frescura.cargada = false;
    frescura.canalUnido = false;
    const recargar = unaVezPorVentana(() => cargarLista(), VENTANA_RAFAGA_MS);
    cargarCache(userId).then((c) => {
      if (!activo) return;
      L((l) => ({
        rechazados: [...c.rejected],
        ...(c.threads.length ? { chats: c.threads } : {}),
        ...titulosDeCache(l),
      }));
      avisarCola();
      frescura.iniciando = false;
      cargarLista();
    });
    const dejarDeEscuchar = escucharCache(() => {
      if (!activo) return;
      rechazadosDeCache();
      L(titulosDeCache);
      avisarCola();
    });
    let unidoAntes = false;
    const quitarLista = canalLista(userId, recargar, (estado) => {
      if (!activo) return;
      frescura.canalUnido = estado === 'SUBSCRIBED';
      // Joined again after a drop: what changed meanwhile sent no event.
      if (frescura.canalUnido && unidoAntes) recargar();
      if (frescura.canalUnido) unidoAntes = true;
    });
    // The banner follows the network itself: up as soon as a request fails for want of it
    // (the list's own load may go on retrying for a long while), down at the first answer.
    const dejarRed = escucharRed((hay) => {
      if (activo) L({ offline: !hay });
    });
    const quitarUsuario = canalUsuario(userId, (aviso) => {
      const abierto = chatActual();
      if (abierto && abierto.id === aviso.thread_id && AVISOS_QUE_CIERRAN.includes(aviso.tipo)) {
        ponerConversacion({ chatAbierto: null });
      }
      cargarLista();
    });
    return () => {
      activo = false;
      frescura.iniciando = false;
      frescura.canalUnido = false;
      dejarDeEscuchar();
      dejarRed();
      recargar.cancelar();
      quitarLista();
      quitarUsuario();
    };
  }

  // After sign-out nothing of the last user's list stays on screen.
  function vaciarLista() {
    L({ chats: [], titulos: {}, noLeidos: {}, rechazados: [], offline: false, cargada: false });
    frescura.cargada = false;
  }

  return {
    cargarLista,
    iniciarLista,
    listaVieja,
    vaciarLista,
    rechazadosDeCache,
    setChats: setterDe(almacen, 'lista', 'chats'),
    setOffline: setterDe(almacen, 'lista', 'offline'),
    setNoLeidos: setterDe(almacen, 'lista', 'noLeidos'),
    setBusqueda: setterDe(almacen, 'lista', 'busqueda'),
    setSoloNoLeidos: setterDe(almacen, 'lista', 'soloNoLeidos'),
    setVerArchivados: setterDe(almacen, 'lista', 'verArchivados'),
  };
}
