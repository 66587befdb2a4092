// The search dialog: a query, the all-chats switch, and the hits with their match marked.
import { useEffect, useRef, useState } from 'react';
import { buscarMensajes, partesMarcadas } from './buscar.js';

function Fragmento({ texto, consulta }) {
  const partes = partesMarcadas(texto, consulta);
  if (partes.length === 1) return <small>{partes[0]}</small>;
  return (
    <small>
      {partes[0]}
      <mark>{partes[1]}</mark>
      {partes[2]}
    </small>
  );
}

export function BuscadorMensajes({ s, threads = [], threadId, t, onJump, onClose, onError }) {
  const [consulta, setConsulta] = useState('');
  const [todos, setTodos] = useState(!threadId);
  const [resultados, setResultados] = useState([]);
  const [ocupado, setOcupado] = useState(false);
  const campo = useRef(null);
  const enCurso = useRef(false);

  useEffect(() => {
    campo.current?.focus();
  }, []);

  useEffect(() => {
    const alTeclado = (e) => {
      if (e.key === 'Escape') onClose?.();
    };
    window.addEventListener('keydown', alTeclado);
    return () => window.removeEventListener('keydown', alTeclado);
  }, [onClose]);

  async function buscar(e) {
    e.preventDefault();
    if (enCurso.current || !consulta.trim()) return;
    enCurso.current = true;
    setOcupado(true);
    try {
      setResultados(await buscarMensajes(s, consulta, todos || !threadId ? null : threadId));
    } catch {
      onError?.();
    } finally {
      enCurso.current = false;
      setOcupado(false);
    }
  }

  function saltar(r) {
    onJump?.(r);
    onClose?.();
  }

  const titulo = (r) => r.thread_name || threads.find((c) => c.id === r.thread_id)?.name || t('chat_fallback');

  return (
    <div
      className="modal-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose?.();
      }}
    >
      <div className="task-modal search-modal" role="dialog" aria-modal="true" aria-label={t('search_messages')}>
        <header>
          <h2>{t('search_messages')}</h2>
          <button type="button" className="quiet" onClick={onClose}>
            {t('cancel')}
          </button>
        </header>
        <form onSubmit={buscar}>
          <input
            ref={campo}
            type="search"
            aria-label={t('search_messages')}
            value={consulta}
            onChange={(e) => setConsulta(e.target.value)}
          />
          <label>
            <input type="checkbox" checked={todos} disabled={!threadId} onChange={(e) => setTodos(e.target.checked)} />
            {t('search_all')}
          </label>
          <button type="submit" disabled={!consulta.trim() || ocupado}>
            {t('search_go')}
          </button>
        </form>
        <div className="search-results" aria-busy={ocupado}>
          {resultados.map((r) => (
            <button key={r.mensaje.id} type="button" onClick={() => saltar(r)}>
              <b>{titulo(r)}</b>
              <Fragmento texto={r.fragmento} consulta={consulta} />
            </button>
          ))}
          {!ocupado && consulta !== '' && !resultados.length ? (
            <p className="search-empty">{t('search_empty')}</p>
          ) : null}
        </div>
      </div>
    </div>
  );
}

export default BuscadorMensajes;
