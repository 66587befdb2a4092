import { useEffect, useRef } from 'react';

// A small modal question: confirm or cancel. Escape cancels.
export default function DialogoConfirmar({ texto, textoConfirmar, textoCancelar, alConfirmar, alCancelar }) {
  const boton = useRef(null);
  useEffect(() => {
    boton.current?.focus();
  }, []);
  return (
    <div className="modal-backdrop" onKeyDown={(e) => e.key === 'Escape' && alCancelar()}>
      <div className="task-modal confirm-modal" role="dialog" aria-modal="true" aria-label={texto}>
        <p>{texto}</p>
        <div className="modal-actions">
          <button type="button" className="quiet" onClick={alCancelar}>
            {textoCancelar}
          </button>
          <button type="button" ref={boton} onClick={alConfirmar}>
            {textoConfirmar}
          </button>
        </div>
      </div>
    </div>
  );
}
