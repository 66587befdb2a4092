import { useEffect, useLayoutEffect, useRef } from 'react';
import Burbuja, { BurbujaRechazada } from './Burbuja.jsx';
import Compositor from './Compositor.jsx';
import { cortar } from './texto.js';
import Icono from '../nucleo/Icono.jsx';

const FILTROS = [
  ['all', 'labelAll'], ['messages', 'labelMessages'], ['tasks', 'labelTasks'], ['files', 'labelFiles'], ['activity', 'chat_filter_log'],
];

export default function Conversacion({ m, t, perfil, idioma, ranuras = {}, vinculosWhatsApp = {}, onBuscar, mostrarToast }) {
  const chat = m.chatAbierto;
  const lista = useRef(null);
  const alFondo = useRef(true);
  const ultimoId = m.filas.length ? m.filas[m.filas.length - 1].id : null;
  // Follow new rows while the reader is at the bottom; stay put when reading older ones.
  useLayoutEffect(() => {
    const el = lista.current;
    if (el && alFondo.current) el.scrollTop = el.scrollHeight;
  }, [ultimoId, chat?.id, m.rechazados.length]);
  useLayoutEffect(() => { alFondo.current = true; }, [chat?.id]);
  // The reply bar or the mention list can shrink the list: keep the newest row in view.
  useEffect(() => {
    const el = lista.current;
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    const o = new ResizeObserver(() => { if (alFondo.current) el.scrollTop = el.scrollHeight; });
    o.observe(el);
    return () => o.disconnect();
  }, [chat?.id]);
  if (!chat) return null;
  const titulo = m.titulos[chat.id] || chat.name || t.textoChat('chat_fallback');
  const esTarea = chat.context_type === 'task';
  const fijadosIds = new Set(m.fijados.map((f) => f.message_id));
  const rechazadosChat = m.rechazados.filter((e) => e.threadId === chat.id);
  const error = (texto) => mostrarToast(typeof texto === 'string' && texto ? texto : t.textoComun('errorUnexpected'));
  const contexto = { perfil, chat, t: t.textoChat, onError: error };
  const copiar = (entrada) => navigator.clipboard?.writeText(String(entrada.content ?? '')).catch(() => {});
  return (
    <main
      className="conversation"
      data-paridad="canales.conversacion|Conversación"
      onDragOver={(e) => { if ([...(e.dataTransfer?.types || [])].includes('Files')) e.preventDefault(); }}
      onDrop={(e) => {
        const archivos = [...(e.dataTransfer?.files || [])];
        if (archivos.length) {
          e.preventDefault();
          for (const f of archivos) ranuras.adjuntarArchivo?.(f);
        }
      }}
    >
      <header>
        <div className="conversation-title">
          {m.chatVuelta && esTarea ? (
            <button type="button" className="quiet" onClick={() => { const v = m.chatVuelta; m.setChatVuelta(null); m.setChatAbierto(v); }}>
              {'← ' + (m.chatVuelta.name || t.textoChat('screenChats'))}
            </button>
          ) : null}
          <span className="avatar" aria-hidden="true">{(titulo.charAt(0) || 'C').toUpperCase()}</span>
          <div>
            <h2>{titulo}</h2>
            {chat.description ? <p className="description">{chat.description}</p> : null}
          </div>
        </div>
        <div className="conversation-tools">
          {chat.context_type === 'project' && ranuras.abrirEditorGrupo ? (
            <button type="button" className="icon-button" title={t.textoChat('edit_chat_title')} aria-label={t.textoChat('edit_chat_title')} onClick={() => ranuras.abrirEditorGrupo()}>
              <Icono nombre="people" />
            </button>
          ) : null}
          {!esTarea && ranuras.archivarChat ? (
            chat.active === false ? (
              <button type="button" className="quiet" onClick={m.reabrirChat}>{t.textoPlano('reopen')}</button>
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
          {onBuscar ? (
            <button type="button" className="icon-button" title={t.textoChat('search_messages')} aria-label={t.textoChat('search_messages')} onClick={() => onBuscar(chat)}>
              <Icono nombre="search" />
            </button>
          ) : null}
          <button type="button" className="quiet" onClick={m.marcarComoNoLeido}>{t.textoChat('mark_as_unread')}</button>
        </div>
      </header>
      <nav className="filters">
        {FILTROS.map(([valor, clave]) => (
          <button type="button" key={valor} className={m.filtro === valor ? 'current' : undefined} aria-pressed={m.filtro === valor} onClick={() => m.setFiltro(valor)}>
            {t.textoChat(clave)}
          </button>
        ))}
      </nav>
      {m.fijados.length ? (
        <div className="pinned">
          <Icono nombre="pin" />{' '}{t.textoChat('labelPinned')}{': '}
          {m.fijados.map((f) => (
            <button
              type="button"
              key={f.message_id}
              onClick={() => document.getElementById('message-' + f.message_id)?.scrollIntoView({ behavior: 'smooth' })}
            >
              {cortar(f.content, 70) || t.textoChat('labelPinned')}
            </button>
          ))}
        </div>
      ) : null}
      <div
        className="messages"
        ref={lista}
        onScroll={(e) => { const el = e.currentTarget; alFondo.current = el.scrollHeight - el.scrollTop - el.clientHeight < 40; }}
      >
        {m.hayMas ? (
          <button type="button" className="quiet load-more" onClick={m.cargarAnteriores}>{t.textoChat('chat_load_more')}</button>
        ) : null}
        {m.filas.map((f) => (
          <Burbuja
            key={f.id}
            fila={f}
            perfil={perfil}
            lecturas={m.lecturas}
            fijado={fijadosIds.has(f.id)}
            puedeFijar={Boolean(ranuras.fijarMensaje)}
            idioma={idioma}
            t={t}
            onAccion={m.accionMensaje}
            ranuras={ranuras.burbuja}
            contexto={contexto}
          />
        ))}
        {m.mensajes.length === 0 ? <p className="empty">{t.textoChat('stateNoMessages')}</p> : null}
        {rechazadosChat.map((e) => (
          <BurbujaRechazada key={e.id} entrada={e} t={t} onCopiar={copiar} onReintentar={m.reintentarRechazado} />
        ))}
      </div>
      {m.escribiendo ? <div className="typing">{m.escribiendo} {t.textoChat('chat_typing')}</div> : <div className="typing-space" aria-hidden="true" />}
      <Compositor m={m} t={t} ranuras={ranuras} contexto={contexto} perfil={perfil} whatsapp={vinculosWhatsApp[chat.id]} />
      {ranuras.selectorNube ?? null}
      {ranuras.formularioTarea ?? null}
    </main>
  );
}
