// The open conversation's actions: opening a chat (its channels, its load under "latest
// request wins", the delayed read mark), older pages, rows handed back by pieces of the
// conversation, marking unread, reopening an archived chat and the people lists.
import { setterDe } from '../nucleo/almacen.js';
import { cacheActual, guardarMensajesChat } from './cache.js';
import { VENTANA_RAFAGA_MS, unaVezPorVentana } from './accionesLista.js';
import {
  GuardiaChat,
  canalChat,
  canalEscribiendo,
  canalMiembros,
  conLlegada,
  fusionarPagina,
  lecturasAjenas,
  marcarLeido,
  marcarNoLeido,
  miembrosChat,
  paginaMensajes,
  personasChat,
} from './conversacion.js';
import { usuariosEmpresa } from './lista.js';
import { intentar } from '../nucleo/fallos.js';

export const ESPERA_LECTURA_MS = 250;

const sinFila = (filas, id) =>
  id != null && filas.some((f) => f.id === id) ? filas.filter((f) => f.id !== id) : filas;
export const MUESTRA_ESCRIBIENDO_MS = 3_000;

// `compositor`: the composer's chat reset and its typing channel (see accionesCompositor.js).
export function crearAccionesConversacion(base, { lista, compositor }) {
  const {
    almacen,
    tablero,
    entorno,
    e,
    perfilActual,
    chatActual,
    mismoChat,
    toast,
    textos,
    ponerConversacion,
    setMensajes,
    ponerFilaEn,
    anotarLlegada,
    marcaLlegadas,
    llegadasDesde,
    olvidarLlegadas,
  } = base;
  const { setOffline, setNoLeidos } = lista;
  const guardia = new GuardiaChat();
  let temporizadorLectura = null;
  const setPersonas = setterDe(almacen, 'conversacion', 'personas');

  async function cargarConversacion(chat, marcar = false) {
    const p = perfilActual();
    if (!p || !chat) return;
    const vigente = guardia.pedido(chat.id);
    const marca = marcaLlegadas();
    const conciliar = tablero.una('conciliarAdjunto');
    const deFunciones = tablero.cargarConversacion(chat);
    try {
      const [pagina, lecturasChat, miembrosLista] = await Promise.all([
        paginaMensajes(chat.id),
        lecturasAjenas(chat.id, p.userId),
        miembrosChat(chat.id),
      ]);
      // A reconcile that gives no row keeps the row as loaded: the list never holds a gap.
      const filas = conciliar
        ? await Promise.all(
            pagina.map((f) =>
              f.metadata?.uploading === true
                ? Promise.resolve()
                    .then(() => conciliar(f, false, p.userId))
                    .then(
                      (c) => c ?? f,
                      () => f,
                    )
                : f,
            ),
          )
        : pagina;
      const extras = await deFunciones;
      if (!vigente()) return;
      ponerConversacion((c) => ({
        miembros: new Set(miembrosLista.map((m) => m.user_id)),
        lecturas: lecturasChat,
        // What the chat learnt after this load left is newer than its answer, a removal too.
        mensajes: llegadasDesde(chat.id, marca).reduce(
          (ms, { cambio }) =>
            cambio?.eventType === 'DELETE' ? sinFila(ms, cambio.old?.id) : conLlegada(ms, chat.id, cambio),
          fusionarPagina(c.mensajes, chat.id, filas),
        ),
        cargada: true,
      }));
      olvidarLlegadas(marca);
      guardarMensajesChat(chat.id, filas);
      tablero.aplicarCarga(extras);
    } catch {
      if (!vigente()) return;
      const guardadas = cacheActual().messages[chat.id];
      ponerConversacion(
        guardadas
          ? { miembros: new Set(), mensajes: guardadas, cargada: true }
          : { miembros: new Set(), cargada: true },
      );
      setOffline(true);
      return;
    }
    if (marcar) {
      // Best effort, like the delayed marking: a refusal here says nothing
      // about the rows already shown or about the network.
      intentar(
        'marca de leído al abrir',
        marcarLeido(chat.id, p.userId).then(() => {
          if (vigente()) setNoLeidos((m) => ({ ...m, [chat.id]: 0 }));
        }),
      );
    }
  }

  function pararLectura() {
    if (temporizadorLectura) clearTimeout(temporizadorLectura);
    temporizadorLectura = null;
  }

  // Opening a chat (or none): before paint, so no frame shows the old chat's rows.
  function entrarEnChat(chat, userId) {
    guardia.abrir(chat?.id ?? null);
    olvidarLlegadas(marcaLlegadas());
    pararLectura();
    compositor.alCambiarChat(chat);
    ponerConversacion(
      chat
        ? {
            miembros: new Set(),
            escribiendo: '',
            mensajes: compositor.filasEnCamino(chat.id),
            hayMas: false,
            cargada: false,
          }
        : { miembros: new Set(), escribiendo: '' },
    );
    tablero.cambiarChat(almacen, chat);
    if (!chat) return undefined;
    cargarConversacion(chat, true);
    if (userId) {
      intentar(
        'personas del chat',
        personasChat(chat, textos().textoPlano('personName') || '').then((ps) => {
          if (mismoChat(chat.id)) setPersonas(ps);
        }),
      );
    }
    const recargar = unaVezPorVentana(() => {
      cargarConversacion(chat);
      pararLectura();
      temporizadorLectura = setTimeout(() => {
        temporizadorLectura = null;
        const p = perfilActual();
        if (p && mismoChat(chat.id)) intentar('marca de leído', () => marcarLeido(chat.id, p.userId));
      }, ESPERA_LECTURA_MS);
    }, VENTANA_RAFAGA_MS);
    // The row the event brings shows at once; the reload still runs and has the last word.
    const alMensaje = (cambio) => {
      if (mismoChat(chat.id)) {
        setMensajes((ms) => conLlegada(ms, chat.id, cambio));
        anotarLlegada(chat.id, cambio);
      }
      recargar();
    };
    const quitarChat = canalChat(chat.id, alMensaje, () => {
      const p = perfilActual();
      if (!p) return;
      intentar(
        'lecturas del chat',
        lecturasAjenas(chat.id, p.userId).then((l) => {
          if (mismoChat(chat.id)) ponerConversacion({ lecturas: l });
        }),
      );
    });
    const quitarMiembros = canalMiembros(chat.id, () => {
      ponerConversacion({ miembros: new Set() });
      cargarConversacion(chat);
    });
    const temporizadoresEscribiendo = new Set();
    const canalEsc = canalEscribiendo(chat.id, (nombre) => {
      if (nombre === perfilActual()?.displayName) return;
      ponerConversacion({ escribiendo: nombre });
      const t = setTimeout(() => {
        temporizadoresEscribiendo.delete(t);
        ponerConversacion({ escribiendo: '' });
      }, MUESTRA_ESCRIBIENDO_MS);
      temporizadoresEscribiendo.add(t);
    });
    const desconectarEscribiendo = compositor.conectarEscribiendo(canalEsc.send);
    return () => {
      recargar.cancelar();
      quitarChat();
      quitarMiembros();
      canalEsc.close();
      for (const t of temporizadoresEscribiendo) clearTimeout(t);
      desconectarEscribiendo();
      pararLectura();
    };
  }

  // Opening an archived chat turns the show-archived switch on, so the list reload that
  // follows keeps it open.
  function abrirChat(chat) {
    if (chat && chat.active === false && !e().lista.verArchivados) lista.setVerArchivados(true);
    // Another chat starts without the last chat's rows (with its own texts on their way only) in
    // the same change: its first render would otherwise draw (and lay out, to scroll) the last
    // chat's rows before its own loads go out.
    const otro = chat && chat.id !== chatActual()?.id;
    ponerConversacion(
      otro ? { chatAbierto: chat, mensajes: compositor.filasEnCamino(chat.id), cargada: false } : { chatAbierto: chat },
    );
    entorno.alAbrirChat?.(chat);
  }

  async function reabrirChat() {
    const chat = chatActual();
    if (!chat) return;
    try {
      const archivar = tablero.una('archivarChat');
      if (!archivar) throw new Error('sin-archivo');
      await archivar(chat, true);
      ponerConversacion({ chatAbierto: null });
      lista.cargarLista();
    } catch {
      toast(textos().textoComun('errorUnexpected'));
    }
  }

  async function marcarComoNoLeido() {
    const chat = chatActual();
    const p = perfilActual();
    if (!chat || !p) return;
    // on failure nothing changes
    await intentar('marca de no leído', async () => {
      await marcarNoLeido(chat.id, p.userId);
      setNoLeidos((m) => ({ ...m, [chat.id]: 1 }));
      ponerConversacion({ chatAbierto: null });
    });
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

  // A row given back by a piece of the conversation (voice note, upload):
  // replaces the row with its id, or joins the end.
  function ponerFila(fila) {
    if (fila) ponerFilaEn(fila.thread_id, fila);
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

  return {
    abrirChat,
    entrarEnChat,
    cargarConversacion,
    cargarAnteriores,
    marcarComoNoLeido,
    reabrirChat,
    ponerFila,
    cargarPersonasEmpresa,
    setChatAbierto: setterDe(almacen, 'conversacion', 'chatAbierto'),
    setChatOrigen: setterDe(almacen, 'conversacion', 'chatOrigen'),
    setMensajes,
    setPersonas,
    setFiltro: setterDe(almacen, 'conversacion', 'filtro'),
  };
}
