import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import Burbuja, { BurbujaIlegible, BurbujaRechazada } from './Burbuja.jsx';
import LimiteError from '../nucleo/LimiteError.jsx';
import Compositor from './Compositor.jsx';
import { BotonIcono } from '../nucleo/Icono.jsx';
import { igualSuperficial } from '../nucleo/almacen.js';
import { Ranura, useEstado, useContextoMensajeria } from './Ranura.jsx';
import { intentar } from '../nucleo/fallos.js';
import { EVENTO_SALTO } from './conversacion.js';

// Filter tabs; "tasks" and "files" only once a feature fills them.
const FILTROS = [
  ['all', 'labelAll'],
  ['messages', 'labelMessages'],
  ['tasks', 'labelTasks', ['filasDelChat', 'burbuja.AccionesTarea']],
  ['files', 'labelFiles', ['adjuntarArchivo', 'burbuja.VistaAdjunto']],
  ['activity', 'chat_filter_log'],
];

// Keys that scroll a list up, and how long after the reader's hand a scroll is still the reader's
// (a wheel's smooth scroll goes on after its last event).
const TECLAS_ARRIBA = new Set(['ArrowUp', 'PageUp', 'Home']);
const MANO_MS = 1000;

const copiar = (entrada) =>
  intentar('copia al portapapeles', () => navigator.clipboard?.writeText(String(entrada.content ?? '')));

export default function Conversacion({ t, perfil, idioma, mostrarToast }) {
  const { m, tablero } = useContextoMensajeria();
  const chat = useEstado((e) => e.conversacion.chatAbierto);
  const chatOrigen = useEstado((e) => e.conversacion.chatOrigen);
  const titulo = useEstado((e) => (chat ? e.lista.titulos[chat.id] : undefined));
  const filtro = useEstado((e) => e.conversacion.filtro);
  const hayMas = useEstado((e) => e.conversacion.hayMas);
  const cargada = useEstado((e) => e.conversacion.cargada);
  const sinMensajes = useEstado((e) => e.conversacion.mensajes.length === 0);
  const escribiendo = useEstado((e) => e.conversacion.escribiendo);
  const filas = useEstado(m.selectores.filas);
  const rechazados = useEstado((e) => e.lista.rechazados.filter((x) => x.threadId === chat?.id), igualSuperficial);
  const lista = useRef(null);
  // Whether the list follows its newest row. Only the reader leaves the end: a wheel, a key, a
  // drag or a touch that scrolls up, or a jump to a row. Rows that settle after the first frame
  // (fonts, pictures, previews) move the end under the list, and the scroll events they cause (a
  // shorter list clamps its position before a taller row is laid out) are not the reader's.
  const seguir = useRef({ alFondo: true, mano: -Infinity, apretado: false });
  const previas = useRef({ chat: null, ids: new Set() });
  const ultima = filas.length ? filas[filas.length - 1] : null;
  const ultimoId = ultima ? ultima.id : null;
  const bajar = useCallback(() => {
    const el = lista.current;
    if (!el || !seguir.current.alFondo) return;
    el.scrollTop = el.scrollHeight;
  }, []);
  // A chat opens on its newest row; a row the user has just sent brings the list back to it
  // even while reading older ones; otherwise new rows are followed only from the bottom.
  useLayoutEffect(() => {
    const antes = previas.current;
    const otroChat = antes.chat !== (chat?.id ?? null);
    if (otroChat || (ultima && !antes.ids.has(ultima.id) && ultima.sender_id === perfil?.userId)) {
      seguir.current.alFondo = true;
    }
    previas.current = { chat: chat?.id ?? null, ids: new Set(filas.map((f) => f.id)) };
    bajar();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ultimoId, chat?.id, rechazados.length, bajar]);
  // After the first paint the list still changes size: the reply bar or the mention list
  // shrinks it; fonts, images, the features' pieces and the older-messages button grow its
  // rows. While the reader is at the bottom, the newest row stays whole in view.
  useEffect(() => {
    const el = lista.current;
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    const tamanos = new ResizeObserver(bajar);
    tamanos.observe(el);
    for (const hijo of el.children) tamanos.observe(hijo);
    const hijos = new MutationObserver((cambios) => {
      for (const c of cambios) {
        for (const n of c.addedNodes) if (n.nodeType === 1) tamanos.observe(n);
        for (const n of c.removedNodes) if (n.nodeType === 1) tamanos.unobserve(n);
      }
      bajar();
    });
    hijos.observe(el, { childList: true });
    return () => {
      tamanos.disconnect();
      hijos.disconnect();
    };
  }, [chat?.id, bajar]);
  // The reader's hand on the list: what it scrolls in the next moment is the reader's.
  useEffect(() => {
    const el = lista.current;
    if (!el) return undefined;
    const s = seguir.current;
    const mano = () => {
      s.mano = performance.now();
    };
    const rueda = (ev) => {
      if (ev.deltaY < 0) mano();
    };
    const tecla = (ev) => {
      const destino = ev.target;
      if (destino instanceof Element && destino.closest('input, textarea, select, [contenteditable]')) return;
      if (TECLAS_ARRIBA.has(ev.key) || (ev.key === ' ' && ev.shiftKey)) mano();
    };
    // On the list itself, not on a bubble: its scroll bar.
    const apretar = (ev) => {
      if (ev.target === el) s.apretado = true;
    };
    const soltar = () => {
      s.apretado = false;
    };
    const saltar = () => {
      s.alFondo = false;
    };
    const doc = el.ownerDocument;
    el.addEventListener('wheel', rueda, { passive: true });
    el.addEventListener('touchstart', mano, { passive: true });
    el.addEventListener('pointerdown', apretar);
    el.addEventListener(EVENTO_SALTO, saltar);
    doc.addEventListener('pointerup', soltar);
    doc.addEventListener('pointercancel', soltar);
    doc.addEventListener('keydown', tecla);
    return () => {
      el.removeEventListener('wheel', rueda);
      el.removeEventListener('touchstart', mano);
      el.removeEventListener('pointerdown', apretar);
      el.removeEventListener(EVENTO_SALTO, saltar);
      doc.removeEventListener('pointerup', soltar);
      doc.removeEventListener('pointercancel', soltar);
      doc.removeEventListener('keydown', tecla);
    };
  }, [chat?.id]);
  const alDesplazar = useCallback((ev) => {
    const el = ev.currentTarget;
    const s = seguir.current;
    if (el.scrollHeight - el.scrollTop - el.clientHeight < 40) s.alFondo = true;
    else if (s.apretado || performance.now() - s.mano < MANO_MS) s.alFondo = false;
  }, []);
  const error = useCallback(
    (texto) => mostrarToast(typeof texto === 'string' && texto ? texto : t.textoComun('errorUnexpected')),
    [mostrarToast, t],
  );
  if (!chat) return null;
  const nombre = titulo || chat.name || t.textoChat('chat_fallback');
  const esTarea = chat.context_type === 'task';
  const props = { chat, perfil, t: t.textoChat, onError: error };
  const adjuntarArchivo = tablero.una('adjuntarArchivo');
  const abrirEditorGrupo = tablero.una('abrirEditorGrupo');
  const abrirBuscador = tablero.una('abrirBuscador');
  return (
    <main
      className="conversation"
      data-paridad="canales.conversacion|Conversación"
      onDragOver={(e) => {
        if ([...(e.dataTransfer?.types || [])].includes('Files')) e.preventDefault();
      }}
      onDrop={(e) => {
        const archivos = [...(e.dataTransfer?.files || [])];
        if (archivos.length && adjuntarArchivo) {
          e.preventDefault();
          for (const f of archivos) adjuntarArchivo(f);
        }
      }}
    >
      <header>
        <div className="conversation-title">
          {chatOrigen && esTarea ? (
            <button
              type="button"
              className="quiet"
              onClick={() => {
                m.setChatOrigen(null);
                m.abrirChat(chatOrigen);
              }}
            >
              {'← ' + (chatOrigen.name || t.textoChat('screenChats'))}
            </button>
          ) : null}
          <span className="avatar" aria-hidden="true">
            {(nombre.charAt(0) || 'C').toUpperCase()}
          </span>
          <div>
            <h2>{nombre}</h2>
            {chat.description ? <p className="description">{chat.description}</p> : null}
          </div>
        </div>
        <div className="conversation-tools">
          {chat.context_type === 'project' && abrirEditorGrupo ? (
            <BotonIcono icono="people" texto={t.textoChat('edit_chat_title')} onClick={() => abrirEditorGrupo()} />
          ) : null}
          {!esTarea && tablero.hay('archivarChat') ? (
            chat.active === false ? (
              <button type="button" className="quiet" onClick={m.reabrirChat}>
                {t.textoPlano('reopen')}
              </button>
            ) : (
              <button
                type="button"
                className="quiet"
                onClick={() => m.setConfirmacion({ type: chat.project_id ? 'delete_project' : 'archive', value: '' })}
              >
                {chat.project_id ? t.textoChat('delete_project') : t.textoPlano('archive')}
              </button>
            )
          ) : null}
          {abrirBuscador ? (
            <BotonIcono icono="search" texto={t.textoChat('search_messages')} onClick={() => abrirBuscador(chat)} />
          ) : null}
          <button type="button" className="quiet" onClick={m.marcarComoNoLeido}>
            {t.textoChat('mark_as_unread')}
          </button>
        </div>
      </header>
      <nav className="filters">
        {FILTROS.filter(([, , de]) => !de || de.some((n) => tablero.hay(n))).map(([valor, clave]) => (
          <button
            type="button"
            key={valor}
            className={filtro === valor ? 'current' : undefined}
            aria-pressed={filtro === valor}
            onClick={() => m.setFiltro(valor)}
          >
            {t.textoChat(clave)}
          </button>
        ))}
      </nav>
      <Ranura nombre="BarraFijados" {...props} />
      <div className="messages" ref={lista} onScroll={alDesplazar}>
        {hayMas ? (
          <button type="button" className="quiet load-more" onClick={m.cargarAnteriores}>
            {t.textoChat('chat_load_more')}
          </button>
        ) : null}
        {filas.map((f) => (
          <LimiteError key={f.id} clave={f} alternativa={<BurbujaIlegible fila={f} perfil={perfil} t={t} />}>
            <Burbuja
              fila={f}
              perfil={perfil}
              chat={chat}
              idioma={idioma}
              t={t}
              onAccion={m.accionMensaje}
              onError={error}
            />
          </LimiteError>
        ))}
        {sinMensajes && filas.length === 0 ? (
          <p className="empty" role="status">
            {cargada ? t.textoChat('stateNoMessages') : t.textoChat('loading')}
          </p>
        ) : null}
        {rechazados.map((x) => (
          <BurbujaRechazada key={x.id} entrada={x} t={t} onCopiar={copiar} onReintentar={m.reintentarRechazado} />
        ))}
      </div>
      <div className="typing-row">
        {escribiendo ? (
          <div className="typing">
            {escribiendo} {t.textoChat('chat_typing')}
          </div>
        ) : null}
      </div>
      <Compositor t={t} chat={chat} perfil={perfil} onError={error} />
      <Ranura nombre="selectorNube" {...props} />
      <Ranura nombre="formularioTarea" {...props} />
    </main>
  );
}
