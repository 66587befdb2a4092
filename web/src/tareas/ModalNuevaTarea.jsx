import { useEffect, useRef, useState } from 'react';
import { crearTarea, crearTareaPorCorreo } from './tareas.js';
import { nuevoId } from '../mensajeria/texto.js';

// The create-task dialog. It is mounted fresh on every opening, so its fields
// and the e-mail path's retry id live exactly as long as the dialog stays open.
export default function ModalNuevaTarea({ perfil, chat, personas = [], t, onCerrar, onCreada, onError }) {
  const [nombre, setNombre] = useState('');
  const [porCorreo, setPorCorreo] = useState(false);
  const [elegido, setElegido] = useState(perfil?.userId ?? '');
  const [nombrePersona, setNombrePersona] = useState('');
  const [correo, setCorreo] = useState('');
  const [idReintento] = useState(() => nuevoId());
  const [ocupada, setOcupada] = useState(false);
  const enCurso = useRef(false);
  const campo = useRef(null);
  useEffect(() => {
    campo.current?.focus();
  }, []);

  // The user is always a choice, also while the company's list is still loading.
  const opciones = personas.some((p) => p.id === perfil?.userId)
    ? personas
    : [{ id: perfil?.userId, name: perfil?.displayName ?? '' }, ...personas];

  async function guardar(e) {
    e.preventDefault();
    // The colleague path makes a new task on every submit: one at a time.
    if (enCurso.current) return;
    enCurso.current = true;
    setOcupada(true);
    try {
      if (porCorreo) await crearTareaPorCorreo(perfil, chat, nombre, nombrePersona, correo, idReintento);
      else await crearTarea(perfil, chat, nombre, elegido);
      onCreada?.();
    } catch {
      onError?.();
    } finally {
      enCurso.current = false;
      setOcupada(false);
    }
  }

  const titulo = t.textoChat('actionCreateTask');
  return (
    <div className="modal-backdrop">
      <form
        className="task-modal new-task"
        role="dialog"
        aria-modal="true"
        aria-label={titulo}
        onSubmit={guardar}
        onKeyDown={(e) => {
          if (e.key === 'Escape') onCerrar?.();
        }}
      >
        <h3>{titulo}</h3>
        <label>
          {t.textoPlano('taskName')}
          <input ref={campo} type="text" required value={nombre} onChange={(e) => setNombre(e.target.value)} />
        </label>
        <label className="task-email-toggle">
          <input type="checkbox" checked={porCorreo} onChange={(e) => setPorCorreo(e.target.checked)} />
          {t.textoPlano('taskByEmail')}
        </label>
        {porCorreo ? (
          <>
            <label>
              {t.textoPlano('name')}
              <input type="text" required value={nombrePersona} onChange={(e) => setNombrePersona(e.target.value)} />
            </label>
            <label>
              {t.textoComun('email')}
              <input type="email" required value={correo} onChange={(e) => setCorreo(e.target.value)} />
            </label>
          </>
        ) : (
          <label>
            {t.textoPlano('people')}
            <select value={elegido} onChange={(e) => setElegido(e.target.value)}>
              {opciones.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
        )}
        <div className="modal-actions">
          <button type="submit" disabled={ocupada}>
            {t.textoChat('save')}
          </button>
          <button type="button" className="quiet" onClick={onCerrar}>
            {t.textoChat('cancel')}
          </button>
        </div>
      </form>
    </div>
  );
}
