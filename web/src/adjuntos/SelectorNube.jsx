import { useId, useState } from 'react';
import Icono from '../nucleo/Icono.jsx';
import './adjuntos.css';

const clave = (x) => `${x.provider}:${x.id}`;

// The picker of cloud files: the platform's files first, then Drive's, filtered by name.
export default function SelectorNube({ lista, t, ocupados = new Set(), onElegir, onCerrar }) {
  const [filtro, setFiltro] = useState('');
  const titulo = useId();
  const buscado = filtro.toLocaleLowerCase();
  const visibles = lista.filter((x) =>
    String(x.file_name ?? '')
      .toLocaleLowerCase()
      .includes(buscado),
  );
  return (
    <div className="modal-backdrop">
      <div className="task-modal cloud-picker" role="dialog" aria-modal="true" aria-labelledby={titulo}>
        <h2 id={titulo}>{t('labelFromSkiro')}</h2>
        <input
          type="search"
          aria-label={t('labelFromSkiro')}
          placeholder={t('search_messages')}
          value={filtro}
          onChange={(e) => setFiltro(e.target.value)}
        />
        <div className="file-list">
          {visibles.map((x) => (
            <button type="button" key={clave(x)} disabled={ocupados.has(clave(x))} onClick={() => onElegir(x)}>
              <Icono nombre={x.provider === 'google_drive' ? 'google' : 'cloud'} />
              <span>{x.file_name}</span>
            </button>
          ))}
        </div>
        <div className="modal-actions">
          <button type="button" className="quiet" onClick={onCerrar}>
            {t('cancel')}
          </button>
        </div>
      </div>
    </div>
  );
}

export { clave as claveArchivoNube };
