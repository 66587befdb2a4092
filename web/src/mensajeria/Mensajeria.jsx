// The messaging screens as one piece for the frame: the chat list column,
// the conversation in the main column (or what the frame puts there
// instead), and the confirmation dialog.
import { useMemo } from 'react';
import { traducir, textoPlano } from '../nucleo/textos.js';
import { useMensajeria } from './useMensajeria.js';
import ListaChats from './ListaChats.jsx';
import Conversacion from './Conversacion.jsx';
import ModalConfirmacion from './ModalConfirmacion.jsx';
import './mensajeria.css';

export function textosDe(idioma) {
  return {
    tc: (k) => traducir(idioma, 'chat', k),
    tm: (k) => traducir(idioma, 'comun', k),
    tp: (k) => textoPlano(idioma, k) ?? '',
  };
}

export function tituloConfirmacion(c, t) {
  if (!c) return '';
  if (c.type === 'edit') return t.tc('actionEdit');
  if (c.type === 'delete') {
    return c.message?.metadata?.reference_id ? t.tc('chat_delete_attachment_confirm') : t.tc('chat_delete_confirm');
  }
  if (c.type === 'archive') return t.tc('archive_confirm');
  return t.tc('delete_project_confirm');
}

// `principal`: what the main column shows when it is not the conversation
// (settings, Front end II's panels, the welcome panel); `mostrarConversacion`
// tells whether the conversation takes the column.
export default function Mensajeria({
  perfil, idioma = 'es', mostrarToast, alAbrirChat, ranuras, vinculosWhatsApp, principal = null,
  mostrarConversacion = true, onBuscar, onNuevoChat, alEstado,
}) {
  const t = useMemo(() => textosDe(idioma), [idioma]);
  const m = useMensajeria({ perfil, textos: t, mostrarToast, alAbrirChat, ranuras });
  alEstado?.(m);
  const c = m.confirmacion;
  return (
    <>
      <ListaChats m={m} t={t} idioma={idioma} vinculosWhatsApp={vinculosWhatsApp} onBuscar={onBuscar} onNuevoChat={onNuevoChat} />
      {m.chatAbierto && mostrarConversacion ? (
        <Conversacion
          m={m}
          t={t}
          perfil={perfil}
          idioma={idioma}
          ranuras={ranuras}
          vinculosWhatsApp={vinculosWhatsApp}
          onBuscar={onBuscar}
          mostrarToast={mostrarToast}
        />
      ) : principal}
      {c ? (
        <ModalConfirmacion
          title={tituloConfirmacion(c, t)}
          value={c.value}
          onValue={(v) => m.setConfirmacion({ ...c, value: v })}
          edit={c.type === 'edit'}
          confirm={c.type === 'edit' ? t.tc('save') : t.tc('confirm')}
          cancel={t.tc('cancel')}
          onCancel={() => m.setConfirmacion(null)}
          onConfirm={m.confirmarAccion}
        />
      ) : null}
    </>
  );
}
