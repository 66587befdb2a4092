import { useEffect, useRef } from 'react';

export default function ModalConfirmacion({ title, value, onValue, onConfirm, onCancel, edit, confirm, cancel }) {
  const campo = useRef(null);
  useEffect(() => { if (edit) campo.current?.focus(); }, [edit]);
  const vacio = edit && !String(value ?? '').trim();
  return (
    <div className="modal-backdrop">
      <form
        className="task-modal"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onSubmit={(e) => { e.preventDefault(); if (!vacio) onConfirm(); }}
        onKeyDown={(e) => { if (e.key === 'Escape') onCancel(); }}
      >
        <h3>{title}</h3>
        {edit ? (
          <textarea ref={campo} value={value} onChange={(e) => onValue(e.target.value)} aria-label={title} />
        ) : null}
        <div className="modal-actions">
          <button type="submit" disabled={vacio}>{confirm}</button>
          <button type="button" className="quiet" onClick={onCancel}>{cancel}</button>
        </div>
      </form>
    </div>
  );
}
