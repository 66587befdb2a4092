import { useEffect, useRef } from 'react';
import { claveEstado } from './tareas.js';

// The user's active tasks, as loaded when the dialog opened.
export default function ModalMisTareas({ tareas, t, onElegir, onCerrar }) {
  const caja = useRef(null);
  useEffect(() => {
    caja.current?.querySelector('button')?.focus();
  }, []);
  const titulo = t('my_tasks');
  return (
    <div className="modal-backdrop">
      <div
        ref={caja}
        className="task-modal my-tasks"
        role="dialog"
        aria-modal="true"
        aria-label={titulo}
        onKeyDown={(e) => {
          if (e.key === 'Escape') onCerrar?.();
        }}
      >
        <h3>{titulo}</h3>
        {tareas.length ? (
          <div className="file-list">
            {tareas.map((tarea) => (
              <button type="button" key={tarea.id} onClick={() => onElegir?.(tarea)}>
                <span className="task-name">{tarea.name}</span>
                <small
                  aria-hidden="true"
                  className={'task-status task-status-' + claveEstado(tarea.status).slice('task_status_'.length)}
                >
                  {t(claveEstado(tarea.status))}
                </small>
              </button>
            ))}
          </div>
        ) : (
          <p className="empty">{t('task_my_empty')}</p>
        )}
        <div className="modal-actions">
          <button type="button" className="quiet" onClick={onCerrar}>
            {t('cancel')}
          </button>
        </div>
      </div>
    </div>
  );
}
