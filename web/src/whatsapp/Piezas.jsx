// The bridge's pieces in the composer, under messages and in the overlay layer.
import { useState } from 'react';
import { useEstado, useFuncion, useContextoMensajeria } from '../mensajeria/Ranura.jsx';
import { botonesEnvio, marcasEnvio, reconocerPersona } from './puente.js';
import { ErrorWhatsapp } from './puente.js';
import { sel } from '../mensajeria/almacen.js';

const ID = 'whatsapp';
const NINGUNA = Object.freeze([]);
const acciones = (tablero) => tablero.contexto(ID).acciones.whatsapp;
const estadoEnlace = (chatId) => (s) => s.enlacesPorChat?.[chatId]?.status ?? null;

// The composer's first element: shown only while the open chat's link is active.
export function Interruptor({ chat, t }) {
  const { tablero } = useContextoMensajeria();
  const estado = useFuncion(ID, estadoEnlace(chat?.id));
  const encendido = useFuncion(ID, (s) => s.tambienWhatsapp === true);
  if (estado !== 'active') return null;
  return (
    <label className="wa-toggle">
      <input type="checkbox" checked={encendido} onChange={(e) => acciones(tablero).cambiarTambien(e.target.checked)} />
      {t('wa_also')}
    </label>
  );
}

export function BotonesConectados({ fila, perfil, chat, t }) {
  const { tablero } = useContextoMensajeria();
  const activo = useFuncion(ID, (s) => s.enlacesPorChat?.[chat?.id]?.status === 'active');
  const tareas = useFuncion('tareas', (s) => s.tareas ?? NINGUNA);
  if (!activo) return null;
  const botones = botonesEnvio(fila, { perfil, chat, tareas });
  if (!botones.length) return null;
  return (
    <div className="wa-send">
      {botones.map((b) => (
        <button key={b.action} type="button" className="quiet" onClick={() => acciones(tablero).pedirEnvio(b)}>
          {t('wa_send')}
        </button>
      ))}
    </div>
  );
}

const ids = (fila) => {
  const meta = fila?.metadata && typeof fila.metadata === 'object' ? fila.metadata : {};
  return [fila.id, meta.task_id, meta.reference_id].filter((x) => x != null).map(String);
};

export function ResultadosConectados({ fila, t }) {
  const { tablero } = useContextoMensajeria();
  // Only this row's own entries: another row's result re-renders nothing here.
  const claves = ids(fila);
  const propios = useFuncion(ID, (s) => claves.map((k) => s.resultadosWhatsapp?.[k] ?? '').join('|'));
  const resultados = Object.fromEntries(claves.map((k, i) => [k, propios.split('|')[i] || undefined]));
  const marcas = marcasEnvio(fila, resultados);
  if (!marcas.length) return null;
  return marcas.map((m) =>
    m.tipo === 'sent' ? (
      <small key="sent" className="wa-result">
        {t('wa_sent')}
      </small>
    ) : (
      <small key={m.action} className="wa-result failed">
        {t('wa_failed')}{' '}
        <button type="button" className="quiet" onClick={() => acciones(tablero).reintentarEnvio(m.action, m.sourceId)}>
          {t('wa_retry')}
        </button>
      </small>
    ),
  );
}

export function ConfirmacionEnvio({ t }) {
  const { tablero } = useContextoMensajeria();
  const envio = useFuncion(ID, (s) => s.envioPorConfirmar ?? null);
  if (!envio) return null;
  const a = acciones(tablero);
  return (
    <div
      className="modal-backdrop"
      onKeyDown={(e) => {
        if (e.key === 'Escape') a.cancelarEnvio();
      }}
    >
      <div
        className="task-modal"
        role="dialog"
        aria-modal="true"
        aria-label={t(envio.action === 'task' ? 'wa_send_task_confirm' : 'wa_send_file_confirm')}
      >
        <h3>{t(envio.action === 'task' ? 'wa_send_task_confirm' : 'wa_send_file_confirm')}</h3>
        <p>{envio.name}</p>
        <div className="modal-buttons">
          <button
            type="button"
            autoFocus
            onClick={() => {
              a.confirmarEnvio();
            }}
          >
            {t('wa_send')}
          </button>
          <button type="button" className="quiet" onClick={() => a.cancelarEnvio()}>
            {t('cancel')}
          </button>
        </div>
      </div>
    </div>
  );
}

// Under a bridged row: recognise its person as one of the chat's people.
export function ReconocimientoPersona({ fila, enlace, personas, usuarios, empresa, t, onCambio }) {
  const [abierto, setAbierto] = useState(false);
  const [elegido, setElegido] = useState('');
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState('');
  const personaId = fila?.metadata?.whatsapp?.person_id;
  const persona = (personas ?? []).find((p) => p.id === personaId);
  if (!persona || persona.qo_user_id || enlace?.status !== 'active') return null;

  async function guardar() {
    setOcupado(true);
    try {
      await reconocerPersona(empresa, fila.thread_id, persona.id, elegido);
      setAbierto(false);
      setError('');
      onCambio?.();
    } catch (e) {
      setError(t(e instanceof ErrorWhatsapp && e.status === 403 ? 'wa_no_permission' : 'wa_error'));
    } finally {
      setOcupado(false);
    }
  }

  return (
    <div className="wa-recognize">
      <button type="button" className="quiet" aria-expanded={abierto} onClick={() => setAbierto((v) => !v)}>
        {t('wa_recognize')}
      </button>
      {abierto ? (
        <div className="wa-recognize-picker">
          <p>{t('wa_recognize_help')}</p>
          <label>
            {t('wa_choose_person')}
            <select value={elegido} onChange={(e) => setElegido(e.target.value)}>
              <option value="">{t('wa_person_only')}</option>
              {(usuarios ?? []).map((u) => (
                <option key={u.id} value={u.id}>
                  {u.name}
                </option>
              ))}
            </select>
          </label>
          <div className="wa-recognize-buttons">
            <button type="button" disabled={!elegido || ocupado} onClick={guardar}>
              {t('save')}
            </button>
            <button type="button" className="quiet" onClick={() => setAbierto(false)}>
              {t('wa_person_only')}
            </button>
          </div>
          {error ? (
            <p role="alert" className="wa-error">
              {error}
            </p>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

export function ReconocerConectado({ fila, t }) {
  const { tablero } = useContextoMensajeria();
  const chatId = useEstado(sel.chatAbiertoId);
  const enlace = useFuncion(ID, (s) => (chatId ? s.enlacesPorChat?.[chatId] : undefined));
  const personas = useFuncion(ID, (s) => s.personasEnlace ?? NINGUNA);
  const usuarios = useEstado(sel.personas);
  const empresa = useEstado(sel.empresa);
  if (!enlace) return null;
  return (
    <ReconocimientoPersona
      fila={fila}
      enlace={enlace}
      personas={personas}
      usuarios={usuarios}
      empresa={empresa}
      t={t}
      onCambio={() => acciones(tablero).recargarPersonas()}
    />
  );
}
