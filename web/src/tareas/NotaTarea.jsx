import { useEffect, useRef } from 'react';

// The comment asked for before finishing, abandoning or rejecting a task.
export default function NotaTarea({ titulo, valor, onValor, ocupada, guardar, cancelar, onGuardar, onCancelar }) {
  const campo = useRef(null);
  useEffect(() => { campo.current?.focus(); }, []);
  const vacia = !String(valor ?? '').trim();
  return (
    <div className="modal-backdrop">
      <form
        className="task-modal task-note"
        role="dialog"
        aria-modal="true"
        aria-label={titulo}
        onSubmit={(e) => { e.preventDefault(); if (!vacia && !ocupada) onGuardar(); }}
        onKeyDown={(e) => { if (e.key === 'Escape') onCancelar(); }}
      >
        <h3>{titulo}</h3>
        <textarea ref={campo} required value={valor} aria-label={titulo} onChange={(e) => onValor(e.target.value)} />
        <div className="modal-actions">
          <button type="submit" disabled={ocupada || vacia}>{guardar}</button>
          <button type="button" className="quiet" onClick={onCancelar}>{cancelar}</button>
        </div>
      </form>
    </div>
  );
}
