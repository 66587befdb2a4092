import { useState } from 'react';
import { createPortal } from 'react-dom';
import {
  ACCIONES_CON_NOTA,
  CLAVE_BOTON,
  CLAVE_NOTA,
  accionTarea,
  accionesTarjeta,
  claveEstado,
  esCreador,
  esResponsable,
} from './tareas.js';
import ModalConfirmacion from '../mensajeria/ModalConfirmacion.jsx';

// The task card under a task row: status, the way into the task chat, and
// what the user may do on the task now.
export default function AccionesTarea({ tarea, perfil, chat, t, onChat, onChange, onError }) {
  const [ocupada, setOcupada] = useState(false);
  const [espera, setEspera] = useState(null);
  const [nota, setNota] = useState('');
  const yo = perfil?.userId;
  const acciones = accionesTarjeta(tarea, yo);
  const involucrada = esCreador(tarea, yo) || esResponsable(tarea, yo);

  async function correr(accion, texto = '') {
    setOcupada(true);
    try {
      await accionTarea(perfil, chat, tarea, accion, texto);
      setEspera(null);
      setNota('');
      onChange?.();
    } catch (error) {
      onError?.();
      // The card was older than the task (changed hands or decided meanwhile): draw it anew;
      // an open note dialog keeps its text.
      if (error?.message === 'state' || error?.message === 'permission') onChange?.();
    } finally {
      setOcupada(false);
    }
  }

  const pulsar = (accion) => {
    if (ACCIONES_CON_NOTA.includes(accion)) {
      setEspera(accion);
      setNota('');
    } else {
      correr(accion);
    }
  };

  return (
    <div className="task-actions">
      <small className={'task-status task-status-' + claveEstado(tarea.status).slice('task_status_'.length)}>
        {t(claveEstado(tarea.status))}
      </small>
      <button type="button" className="task-chat" onClick={() => onChat?.(tarea)}>
        {t('task_chat')}
      </button>
      {involucrada && tarea.status === 'waiting_approval' ? (
        <small className="task-hint">{t('task_waiting_hint')}</small>
      ) : null}
      {acciones.map((a) => (
        <button type="button" key={a} className={'task-action-' + a} disabled={ocupada} onClick={() => pulsar(a)}>
          {t(CLAVE_BOTON[a])}
        </button>
      ))}
      {espera
        ? createPortal(
            <ModalConfirmacion
              title={t(CLAVE_NOTA[espera])}
              value={nota}
              onValue={setNota}
              edit
              ocupado={ocupada}
              confirm={t('save')}
              cancel={t('cancel')}
              onConfirm={() => correr(espera, nota)}
              onCancel={() => {
                setEspera(null);
                setNota('');
              }}
            />,
            document.body,
          )
        : null}
    </div>
  );
}
