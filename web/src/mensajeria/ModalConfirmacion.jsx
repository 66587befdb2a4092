// @ts-check
import { useEffect, useRef } from 'react';

// Escape cancels, Enter confirms; in the edit box Shift+Enter makes a new line.
// `ocupado`: the confirmed work still runs; confirming again waits for it.
export default function ModalConfirmacion({
  title,
  value,
  onValue,
  onConfirm,
  onCancel,
  edit,
  confirm,
  cancel,
  ocupado = false,
}) {
  const campo = useRef(null);
  const boton = useRef(null);
  useEffect(() => {
    (edit ? campo : boton).current?.focus();
  }, [edit]);
  const vacio = (edit && !String(value ?? '').trim()) || ocupado;
  return (
    <div className="modal-backdrop">
      <form
        className="task-modal"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onSubmit={(e) => {
          e.preventDefault();
          if (!vacio) onConfirm();
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            onCancel();
          }
        }}
      >
        <h3>{title}</h3>
        {edit ? (
          <textarea
            ref={campo}
            value={value}
            onChange={(e) => onValue(e.target.value)}
            aria-label={title}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
                e.preventDefault();
                if (!vacio) onConfirm();
              }
            }}
          />
        ) : null}
        <div className="modal-actions">
          <button type="submit" ref={boton} disabled={vacio}>
            {confirm}
          </button>
          <button type="button" className="quiet" onClick={onCancel}>
            {cancel}
          </button>
        </div>
      </form>
    </div>
  );
}
