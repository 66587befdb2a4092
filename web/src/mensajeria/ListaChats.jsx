import { memo } from 'react';
import { horaCorta } from './texto.js';
import Icono from '../nucleo/Icono.jsx';
import { useEstado, useNucleo } from './Ranura.jsx';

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

// Every prop is stable while the row's data is the same (the texts object is one per language).
export const FilaChat = memo(FilaChatBase);

const sinVinculos = () => undefined;

export default function ListaChats({ t, idioma }) {
  const { m, registro } = useNucleo();
  const busqueda = useEstado((e) => e.lista.busqueda);
  const soloNoLeidos = useEstado((e) => e.lista.soloNoLeidos);
  const verArchivados = useEstado((e) => e.lista.verArchivados);
  const offline = useEstado((e) => e.lista.offline);
  const cargada = useEstado((e) => e.lista.cargada);
  const chatsVisibles = useEstado(m.selectores.chatsVisibles);
  const titulos = useEstado((e) => e.lista.titulos);
  const noLeidos = useEstado((e) => e.lista.noLeidos);
  const abiertoId = useEstado((e) => e.conversacion.chatAbierto?.id);
  const vinculos = useEstado(registro.una('vinculosWhatsApp') ?? sinVinculos) ?? {};
  const abrirBuscador = registro.una('abrirBuscador');
  const abrirNuevoChat = registro.una('abrirNuevoChat');
  return (
    <section className="sidebar" data-paridad="canales.lista|Chats">
      <header>
        <h1>{t.textoChat('screenChats')}</h1>
        <span className="sidebar-tools">
          {abrirBuscador ? (
            <button type="button" className="icon-button" title={t.textoChat('search_messages')} aria-label={t.textoChat('search_messages')} onClick={() => abrirBuscador(null)}>
              <Icono nombre="search" />
            </button>
          ) : null}
          {abrirNuevoChat ? (
            <button type="button" className="icon-button" title={t.textoChat('new_chat')} aria-label={t.textoChat('new_chat')} onClick={() => abrirNuevoChat()}>
              <Icono nombre="plus-lg" />
            </button>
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
      {offline ? <p className="offline-banner" role="status">{t.textoComun('errorOffline')}</p> : null}
      {chatsVisibles.length ? (
        <div className="list">
          {chatsVisibles.map((c) => (
            <FilaChat
              key={c.id}
              chat={c}
              titulo={titulos[c.id]}
              noLeidos={noLeidos[c.id]}
              seleccionado={abiertoId === c.id}
              idioma={idioma}
              whatsapp={vinculos[c.id]?.status}
              t={t}
              onAbrir={m.abrirChat}
            />
          ))}
        </div>
      ) : (
        <p className="empty" role="status">{cargada || offline ? t.textoChat('stateNoChats') : t.textoChat('loading')}</p>
      )}
    </section>
  );
}
