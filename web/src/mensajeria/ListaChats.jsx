import { memo } from 'react';
import { horaCorta } from './texto.js';
import Icono from '../nucleo/Icono.jsx';

function inicial(titulo, nombre) {
  const base = titulo || nombre;
  return base ? base.charAt(0).toUpperCase() : 'C';
}

function FilaChatBase({ chat, titulo, noLeidos, seleccionado, idioma, whatsapp, t, onAbrir }) {
  const nombre = titulo || chat.name || t.textoChat('chat_fallback');
  return (
    <button type="button" className={'thread' + (seleccionado ? ' selected' : '')} onClick={() => onAbrir(chat)}>
      <span className="avatar" aria-hidden="true">{inicial(titulo, chat.name)}</span>
      <span className="thread-text">
        <b>
          {nombre}
          {chat.active === false ? ' · ' + (t.textoPlano('archive') || '') : null}
          {whatsapp === 'active' ? (
            <span className="wa-mark" title={t.textoChat('wa_from')}>
              {' · '}<Icono nombre="whatsapp" />{' '}{t.textoChat('wa_from')}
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
}

// The texts object is rebuilt on every render of the frame; the language stands for it.
export const FilaChat = memo(FilaChatBase, (a, b) => a.chat === b.chat && a.titulo === b.titulo
  && a.noLeidos === b.noLeidos && a.seleccionado === b.seleccionado && a.idioma === b.idioma
  && a.whatsapp === b.whatsapp && a.onAbrir === b.onAbrir);

export default function ListaChats({ m, t, idioma, vinculosWhatsApp = {}, onBuscar, onNuevoChat }) {
  return (
    <section className="sidebar" data-paridad="canales.lista|Chats">
      <header>
        <h1>{t.textoChat('screenChats')}</h1>
        <span className="sidebar-tools">
          {onBuscar ? (
            <button type="button" className="icon-button" title={t.textoChat('search_messages')} aria-label={t.textoChat('search_messages')} onClick={() => onBuscar()}>
              <Icono nombre="search" />
            </button>
          ) : null}
          {onNuevoChat ? (
            <button type="button" className="icon-button" title={t.textoChat('new_chat')} aria-label={t.textoChat('new_chat')} onClick={() => onNuevoChat()}>
              <Icono nombre="plus-lg" />
            </button>
          ) : null}
        </span>
      </header>
      <label className="search-chats">
        <span className="visually-hidden">{t.textoChat('labelSearchChats')}</span>
        <input
          type="search"
          value={m.busqueda}
          placeholder={t.textoChat('labelSearchChats')}
          aria-label={t.textoChat('labelSearchChats')}
          onChange={(e) => m.setBusqueda(e.target.value)}
        />
      </label>
      <label className="small">
        <input type="checkbox" checked={m.soloNoLeidos} onChange={(e) => m.setSoloNoLeidos(e.target.checked)} />
        {t.textoPlano('onlyUnread')}
      </label>
      <label className="small">
        <input type="checkbox" checked={m.verArchivados} onChange={(e) => m.setVerArchivados(e.target.checked)} />
        {t.textoPlano('showArchived')}
      </label>
      {m.offline ? <p className="offline-banner" role="status">{t.textoComun('errorOffline')}</p> : null}
      {m.chatsVisibles.length ? (
        <div className="list">
          {m.chatsVisibles.map((c) => (
            <FilaChat
              key={c.id}
              chat={c}
              titulo={m.titulos[c.id]}
              noLeidos={m.noLeidos[c.id]}
              seleccionado={m.chatAbierto?.id === c.id}
              idioma={idioma}
              whatsapp={vinculosWhatsApp[c.id]?.status}
              t={t}
              onAbrir={m.abrirChat}
            />
          ))}
        </div>
      ) : (
        <p className="empty">{t.textoChat('stateNoChats')}</p>
      )}
    </section>
  );
}
