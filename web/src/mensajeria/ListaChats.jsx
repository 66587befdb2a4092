import { forwardRef, memo, useCallback, useRef } from 'react';
import { observeElementRect, useVirtualizer } from '@tanstack/react-virtual';
import { horaCorta } from './texto.js';
import Icono, { BotonIcono } from '../nucleo/Icono.jsx';
import { useEstado, useContextoMensajeria } from './Ranura.jsx';

function inicial(titulo, nombre) {
  const base = titulo || nombre;
  return base ? base.charAt(0).toUpperCase() : 'C';
}

const FilaChatBase = forwardRef(function FilaChatBase(
  { chat, titulo, noLeidos, seleccionado, idioma, whatsapp, t, onAbrir, indice, desde },
  ref,
) {
  const nombre = titulo || chat.name || t.textoChat('chat_fallback');
  return (
    <button
      type="button"
      ref={ref}
      data-index={indice}
      style={
        desde === undefined ? undefined : { position: 'absolute', top: 0, left: 0, transform: `translateY(${desde}px)` }
      }
      className={'thread' + (seleccionado ? ' selected' : '')}
      onClick={() => onAbrir(chat)}
    >
      <span className="avatar" aria-hidden="true">
        {inicial(titulo, chat.name)}
      </span>
      <span className="thread-text">
        <b>
          {nombre}
          {chat.active === false ? ' · ' + (t.textoPlano('archive') || '') : null}
          {whatsapp === 'active' ? (
            <span className="wa-mark" title={t.textoChat('wa_from')}>
              {' · '}
              <Icono nombre="whatsapp" /> {t.textoChat('wa_from')}
            </span>
          ) : null}
        </b>
        <small>{chat.last_message ?? ''}</small>
      </span>
      <span className="thread-meta">
        <time dateTime={chat.last_message_at || undefined}>{horaCorta(chat.last_message_at, idioma)}</time>
        {noLeidos ? <b aria-label={String(noLeidos)}>{noLeidos}</b> : null}
      </span>
    </button>
  );
});

// Every prop is stable while the row's data is the same (the texts object is one per language).
export const FilaChat = memo(FilaChatBase);

const sinVinculos = () => undefined;

// A row's height as the stylesheet draws it (avatar, padding, border); each drawn row is
// measured, so this only places the rows not drawn yet.
const ALTO_FILA = 67;
// Rows drawn beyond each edge: the keyboard's next Tab stop is always in the page.
const FILAS_DE_MAS = 8;
// Where the column is not laid out (hidden, or no layout at all) a screenful is drawn, so the
// rows are there the moment it shows.
const PANTALLA = { width: 320, height: 800 };
const medirColumna = (instancia, cb) => observeElementRect(instancia, (r) => cb(r.height > 0 ? r : PANTALLA));

// Only the rows in view (and a few around them) are in the page: a list of thousands of
// chats lays out as fast as one of fifty. The focused row and the open chat's row stay drawn
// when they scroll away, so focus is never lost and the selection stays announced.
function FilasVirtuales({ chats, titulos, noLeidos, abiertoId, idioma, vinculos, t, onAbrir }) {
  const contenedor = useRef(null);
  const enfocada = useRef(null);
  const fijas = useRef([]);
  fijas.current = [enfocada.current, chats.findIndex((c) => c.id === abiertoId)];
  const rango = useCallback((r) => {
    const indices = [];
    for (let i = Math.max(0, r.startIndex - r.overscan); i <= Math.min(r.count - 1, r.endIndex + r.overscan); i++)
      indices.push(i);
    for (const i of fijas.current) if (i != null && i >= 0 && i < r.count && !indices.includes(i)) indices.push(i);
    return indices.sort((a, b) => a - b);
  }, []);
  const virtual = useVirtualizer({
    count: chats.length,
    getScrollElement: () => contenedor.current,
    estimateSize: () => ALTO_FILA,
    overscan: FILAS_DE_MAS,
    getItemKey: (i) => chats[i].id,
    rangeExtractor: rango,
    initialRect: PANTALLA,
    observeElementRect: medirColumna,
  });
  const alEnfocar = (ev) => {
    const i = Number(ev.target?.dataset?.index);
    enfocada.current = Number.isInteger(i) ? i : null;
  };
  return (
    <div
      className="list"
      ref={contenedor}
      onFocus={alEnfocar}
      onBlur={() => {
        enfocada.current = null;
      }}
    >
      <div style={{ height: virtual.getTotalSize(), position: 'relative' }}>
        {virtual.getVirtualItems().map((v) => {
          const c = chats[v.index];
          return (
            <FilaChat
              key={v.key}
              ref={virtual.measureElement}
              indice={v.index}
              desde={v.start}
              chat={c}
              titulo={titulos[c.id]}
              noLeidos={noLeidos[c.id]}
              seleccionado={abiertoId === c.id}
              idioma={idioma}
              whatsapp={vinculos[c.id]?.status}
              t={t}
              onAbrir={onAbrir}
            />
          );
        })}
      </div>
    </div>
  );
}

export default function ListaChats({ t, idioma }) {
  const { m, tablero } = useContextoMensajeria();
  const busqueda = useEstado((e) => e.lista.busqueda);
  const soloNoLeidos = useEstado((e) => e.lista.soloNoLeidos);
  const verArchivados = useEstado((e) => e.lista.verArchivados);
  const offline = useEstado((e) => e.lista.offline);
  const cargada = useEstado((e) => e.lista.cargada);
  const chatsVisibles = useEstado(m.selectores.chatsVisibles);
  const titulos = useEstado((e) => e.lista.titulos);
  const noLeidos = useEstado((e) => e.lista.noLeidos);
  const abiertoId = useEstado((e) => e.conversacion.chatAbierto?.id);
  const vinculos = useEstado(tablero.una('vinculosWhatsApp') ?? sinVinculos) ?? {};
  const abrirBuscador = tablero.una('abrirBuscador');
  const abrirNuevoChat = tablero.una('abrirNuevoChat');
  return (
    <section className="sidebar" data-paridad="canales.lista|Chats">
      <header>
        <h1>{t.textoChat('screenChats')}</h1>
        <span className="sidebar-tools">
          {abrirBuscador ? (
            <BotonIcono icono="search" texto={t.textoChat('search_messages')} onClick={() => abrirBuscador(null)} />
          ) : null}
          {abrirNuevoChat ? (
            <BotonIcono icono="plus-lg" texto={t.textoChat('new_chat')} onClick={() => abrirNuevoChat()} />
          ) : null}
        </span>
      </header>
      <label className="search-chats">
        <span className="visually-hidden">{t.textoChat('labelSearchChats')}</span>
        <input
          type="search"
          value={busqueda}
          placeholder={t.textoChat('labelSearchChats')}
          aria-label={t.textoChat('labelSearchChats')}
          onChange={(e) => m.setBusqueda(e.target.value)}
        />
      </label>
      <label className="small">
        <input type="checkbox" checked={soloNoLeidos} onChange={(e) => m.setSoloNoLeidos(e.target.checked)} />
        {t.textoPlano('onlyUnread')}
      </label>
      <label className="small">
        <input type="checkbox" checked={verArchivados} onChange={(e) => m.setVerArchivados(e.target.checked)} />
        {t.textoPlano('showArchived')}
      </label>
      {offline ? (
        <p className="offline-banner" role="status">
          {t.textoComun('errorOffline')}
        </p>
      ) : null}
      {chatsVisibles.length ? (
        <FilasVirtuales
          chats={chatsVisibles}
          titulos={titulos}
          noLeidos={noLeidos}
          abiertoId={abiertoId}
          idioma={idioma}
          vinculos={vinculos}
          t={t}
          onAbrir={m.abrirChat}
        />
      ) : (
        <p className="empty" role="status">
          {cargada || offline ? t.textoChat('stateNoChats') : t.textoChat('loading')}
        </p>
      )}
    </section>
  );
}
