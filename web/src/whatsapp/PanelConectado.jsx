// The group editor's WhatsApp panel: list the groups shared with the assistant, link one after
// reading its notice, unlink.
import { useEffect, useRef, useState } from 'react';
import { useEstado, useFuncion, useContextoMensajeria } from '../mensajeria/Ranura.jsx';
import { desligarGrupo, gruposWhatsapp, ligarGrupo, nombreGrupoLigado, tipoFalla } from './puente.js';
import { sel } from '../mensajeria/almacen.js';
import { intentar } from '../nucleo/fallos.js';

// Posted by the assistant, never by this program; shown as it stands in every language.
export const AVISO_BIENVENIDA =
  '¡Hola! Soy el asistente de Skiro. Este grupo quedó conectado con Skiro Nusta. Lo que escribás acá se verá también en el chat del equipo. Las respuestas y archivos que el equipo decida compartir desde Nusta aparecerán acá. Si necesitás ayuda, mencioname';

const TEXTO_FASE = {
  unavailable: ['wa_unavailable', 'status'],
  forbidden: ['wa_no_permission', 'status'],
  error: ['wa_error', 'alert'],
};

export function PanelWhatsapp({ chat, empresa, enlace, t, onCambio }) {
  const [grupos, setGrupos] = useState([]);
  const [elegido, setElegido] = useState('');
  const [fase, setFase] = useState('idle');
  const [confirmacion, setConfirmacion] = useState(null);
  const [ocupado, setOcupado] = useState(false);
  const [nota, setNota] = useState('');
  const vuelta = useRef(0);
  const fondo = useRef(0);
  const chatId = chat?.id;
  const activo = enlace?.status === 'active';

  useEffect(() => {
    vuelta.current += 1;
    setFase('idle');
    setGrupos([]);
    setElegido('');
    setNota('');
    setConfirmacion(null);
  }, [chatId, empresa]);

  // An active link's group name comes from the groups list, fetched in the background.
  useEffect(() => {
    const mia = ++fondo.current;
    if (!activo || !chatId) return;
    intentar(
      'grupos de WhatsApp',
      gruposWhatsapp(empresa, chatId).then((r) => {
        if (mia === fondo.current) setGrupos(Array.isArray(r?.groups) ? r.groups : []);
      }),
    );
  }, [chatId, empresa, enlace?.group_jid, enlace?.status, activo]);

  async function listar() {
    setFase('loading');
    const mia = ++vuelta.current;
    try {
      const r = await gruposWhatsapp(empresa, chatId);
      if (mia !== vuelta.current) return;
      const lista = Array.isArray(r?.groups) ? r.groups : [];
      setGrupos(lista);
      setFase('ready');
      if (r?.source === 'unverified') setNota(t('wa_verify_phone'));
      else if (r?.source === 'none') setNota(t('wa_no_assistant'));
      else setNota(lista.length ? '' : t('wa_no_groups'));
    } catch (e) {
      if (mia === vuelta.current) setFase(tipoFalla(e));
    }
  }

  async function confirmar() {
    if (!confirmacion) return;
    setOcupado(true);
    try {
      const r =
        confirmacion === 'link' ? await ligarGrupo(empresa, chatId, elegido) : await desligarGrupo(empresa, chatId);
      setConfirmacion(null);
      setNota(r?.status === 'paused' ? t('wa_paused_help') : '');
      onCambio?.();
    } catch (e) {
      setFase(tipoFalla(e));
      setConfirmacion(null);
    } finally {
      setOcupado(false);
    }
  }

  const nombre = activo ? nombreGrupoLigado(enlace, grupos) : '';
  const estado = activo ? 'wa_connected' : enlace?.status === 'paused' ? 'wa_paused' : 'wa_unlinked';
  const falla = TEXTO_FASE[fase];
  const bloqueado = fase === 'unavailable' || fase === 'forbidden';

  return (
    <section className="whatsapp-panel" aria-label={t('wa_group_title')}>
      <h3>{t('wa_group_title')}</h3>
      <p>{t('wa_explain_one')}</p>
      <p>{t('wa_explain_two')}</p>
      <p className="wa-state">
        {t(estado)}
        {nombre ? (
          <small>
            {' · '}
            {nombre}
          </small>
        ) : null}
      </p>
      {falla ? (
        <p role={falla[1]} className={'wa-phase ' + fase}>
          {t(falla[0])}
        </p>
      ) : null}
      {activo ? (
        <div className="wa-actions">
          <button type="button" className="quiet" onClick={() => setConfirmacion('unlink')}>
            {t('wa_unlink')}
          </button>
        </div>
      ) : bloqueado ? null : (
        <div className="wa-actions">
          <button type="button" disabled={fase === 'loading'} onClick={listar}>
            {fase === 'loading' ? t('loading') : t('wa_link')}
          </button>
          {fase === 'ready' && nota ? <p className="wa-note">{nota}</p> : null}
          {fase === 'ready' && grupos.length ? (
            <div className="wa-choose">
              <label>
                {t('wa_choose')}
                <select value={elegido} onChange={(e) => setElegido(e.target.value)}>
                  <option value="">{t('wa_choose')}</option>
                  {grupos.map((g) => (
                    <option key={g.chat_id} value={g.chat_id}>
                      {g.name || t('wa_group_title')}
                    </option>
                  ))}
                </select>
              </label>
              <button type="button" disabled={!elegido} onClick={() => setConfirmacion('link')}>
                {t('wa_link')}
              </button>
            </div>
          ) : null}
        </div>
      )}
      {confirmacion ? (
        <div className="modal-backdrop">
          <div
            className="task-modal"
            role="dialog"
            aria-modal="true"
            aria-label={t(confirmacion === 'link' ? 'wa_link_confirm' : 'wa_unlink_confirm')}
          >
            <h3>{t(confirmacion === 'link' ? 'wa_link_confirm' : 'wa_unlink_confirm')}</h3>
            {confirmacion === 'link' ? (
              <>
                <p>{t('wa_notice_intro')}</p>
                <blockquote className="wa-notice">{AVISO_BIENVENIDA}</blockquote>
              </>
            ) : null}
            <div className="modal-buttons">
              <button type="button" disabled={ocupado} onClick={confirmar}>
                {t('confirm')}
              </button>
              <button type="button" className="quiet" onClick={() => setConfirmacion(null)}>
                {t('cancel')}
              </button>
            </div>
          </div>
        </div>
      ) : null}
    </section>
  );
}

export default function PanelConectado({ chat, t }) {
  const { tablero } = useContextoMensajeria();
  const empresa = useEstado(sel.empresa);
  const enlace = useFuncion('whatsapp', (s) => s.enlacesPorChat?.[chat?.id]);
  return (
    <PanelWhatsapp
      chat={chat}
      empresa={empresa}
      enlace={enlace}
      t={t}
      onCambio={() => tablero.contexto('whatsapp').acciones.whatsapp.recargarEnlaces()}
    />
  );
}
