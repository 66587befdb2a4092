// Under a message: the forwarded mark, reaction chips, and the reaction and forward pickers.
import { useRef, useState } from 'react';
import {
  MAX_REACCION,
  REACCIONES_RAPIDAS,
  admiteExtras,
  alternarReaccion,
  reenviarMensaje,
  tituloChat,
} from './operaciones.js';

function Chips({ fila, perfil, reacciones, t, ocupado, alternar }) {
  const propias = reacciones.filter((r) => r.message_id === fila.id);
  if (!propias.length) return null;
  const grupos = new Map();
  for (const r of propias) {
    const g = grupos.get(r.emoji) ?? { n: 0, mia: false };
    g.n += 1;
    if (r.user_id === perfil?.userId) g.mia = true;
    grupos.set(r.emoji, g);
  }
  return (
    <div className="reaction-list">
      {[...grupos].map(([emoji, g]) => (
        <button
          key={emoji}
          type="button"
          className={g.mia ? 'mine' : undefined}
          title={t('reaction_toggle')}
          aria-pressed={g.mia}
          disabled={ocupado}
          onClick={() => alternar(emoji)}
        >
          {emoji} {g.n}
        </button>
      ))}
    </div>
  );
}

const SIN_DESTINOS = { chats: [], titulos: {} };

// The chat list is read only while the picker is open, so a list reload re-renders no bubble.
function PickerReenvio({ fila, t, usarDestinos, elegidos, elegir, ocupado, onEnviar, onCancelar }) {
  const { chats, titulos } = usarDestinos();
  return (
    <div className="forward-picker">
      <p>{t('forward_choose')}</p>
      {chats
        .filter((c) => c.id !== fila.thread_id)
        .map((c) => (
          <label key={c.id}>
            <input type="checkbox" checked={elegidos.includes(c.id)} onChange={(e) => elegir(c.id, e.target.checked)} />
            {tituloChat(c, titulos, t('chat_fallback'))}
          </label>
        ))}
      <div className="forward-buttons">
        <button type="button" disabled={!elegidos.length || ocupado} onClick={() => onEnviar(chats)}>
          {t('forward_send')}
        </button>
        <button type="button" className="quiet" onClick={onCancelar}>
          {t('cancel')}
        </button>
      </div>
    </div>
  );
}

export function ExtrasMensaje({
  fila,
  perfil,
  t,
  usarDestinos = () => SIN_DESTINOS,
  reacciones = [],
  onRefresh,
  onError,
}) {
  const [pickerReaccion, setPickerReaccion] = useState(false);
  const [pickerReenvio, setPickerReenvio] = useState(false);
  const [elegidos, setElegidos] = useState([]);
  const [propia, setPropia] = useState('');
  const [reaccionando, setReaccionando] = useState(false);
  const [reenviando, setReenviando] = useState(false);
  // Target chat id → id of the copy: a repeated press never makes a second copy.
  const idsCopia = useRef(new Map());
  const enCurso = useRef(false);

  if (!admiteExtras(fila)) return null;
  const meta = fila.metadata && typeof fila.metadata === 'object' ? fila.metadata : {};

  async function alternar(emoji) {
    if (reaccionando) return;
    setReaccionando(true);
    try {
      await alternarReaccion(perfil, fila, emoji);
      setPickerReaccion(false);
      setPropia('');
      onRefresh?.();
    } catch {
      onError?.();
    } finally {
      setReaccionando(false);
    }
  }

  async function reenviar(chats) {
    if (enCurso.current) return;
    enCurso.current = true;
    setReenviando(true);
    try {
      for (const id of elegidos) {
        const chat = chats.find((c) => c.id === id);
        if (!chat) continue;
        let nuevo = idsCopia.current.get(id);
        if (!nuevo) {
          nuevo = crypto.randomUUID();
          idsCopia.current.set(id, nuevo);
        }
        await reenviarMensaje(perfil, fila, chat, nuevo);
      }
      setPickerReenvio(false);
      setElegidos([]);
    } catch {
      onError?.();
    } finally {
      enCurso.current = false;
      setReenviando(false);
    }
  }

  const elegir = (id, si) => setElegidos((l) => (si ? (l.includes(id) ? l : [...l, id]) : l.filter((x) => x !== id)));

  return (
    <div className="message-extras">
      {meta.forwarded ? <small className="forwarded-mark">{t('forwarded')}</small> : null}
      <Chips fila={fila} perfil={perfil} reacciones={reacciones} t={t} ocupado={reaccionando} alternar={alternar} />
      <div className="actions">
        <button type="button" aria-expanded={pickerReaccion} onClick={() => setPickerReaccion((v) => !v)}>
          {t('reaction_add')}
        </button>
        <button type="button" aria-expanded={pickerReenvio} onClick={() => setPickerReenvio((v) => !v)}>
          {t('forward')}
        </button>
      </div>
      {pickerReaccion ? (
        <div className="reaction-picker">
          {REACCIONES_RAPIDAS.map((e) => (
            <button key={e} type="button" disabled={reaccionando} onClick={() => alternar(e)}>
              {e}
            </button>
          ))}
          <input
            aria-label={t('reaction_other')}
            maxLength={MAX_REACCION}
            value={propia}
            onChange={(e) => setPropia(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && propia) {
                e.preventDefault();
                alternar(propia);
              }
            }}
          />
          <button type="button" disabled={!propia || reaccionando} onClick={() => alternar(propia)}>
            {t('reaction_other')}
          </button>
        </div>
      ) : null}
      {pickerReenvio ? (
        <PickerReenvio
          fila={fila}
          t={t}
          usarDestinos={usarDestinos}
          elegidos={elegidos}
          elegir={elegir}
          ocupado={reenviando}
          onEnviar={reenviar}
          onCancelar={() => setPickerReenvio(false)}
        />
      ) : null}
    </div>
  );
}

export default ExtrasMensaje;
