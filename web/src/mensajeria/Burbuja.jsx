import { memo } from 'react';
import { textoVisible, horaCorta } from './texto.js';
import { puedeBorrar, puedeEditar, tieneAdjunto } from './envio.js';
import { visto } from './conversacion.js';
import Icono from '../nucleo/Icono.jsx';

// One message. The pieces of Front end II come in through `ranuras` and
// stand in their fixed places; without them those places stay empty.
function Burbuja({ fila, perfil, lecturas, fijado, puedeFijar = true, idioma, t, onAccion, ranuras = {}, contexto = {} }) {
  const meta = fila.metadata && typeof fila.metadata === 'object' ? fila.metadata : {};
  const mia = fila.sender_id === perfil?.userId;
  const tarea = fila.message_type === 'task';
  const efecto = meta.action === 'celebrate' ? ' effect-celebrate' : meta.action === 'up' ? ' effect-up' : '';
  const clases = 'bubble' + (mia ? ' mine' : '') + efecto + (meta.pending ? ' pending' : '')
    + (fila.message_type === 'system' ? ' system' : '') + (fila.message_type === 'ai_ask_combined' ? ' assistant' : '');
  const texto = textoVisible(fila);
  const bridged = ranuras.esMensajeWhatsApp?.(fila);
  const remitente = bridged && ranuras.remitenteWhatsApp ? ranuras.remitenteWhatsApp(fila) : fila.sender_name;
  const editable = puedeEditar(fila, perfil);
  const borrable = puedeBorrar(fila, perfil) && !meta.pending;
  const { ReproductorVoz, ExtrasMensaje, AccionesTarea, VistaAdjunto, ReconocerWhatsApp, BotonesWhatsApp, ResultadoWhatsApp } = ranuras;
  return (
    <article id={'message-' + fila.id} className={clases}>
      {remitente ? <b className="sender">{remitente}</b> : null}
      {bridged ? (
        <span className="wa-mark">{' '}<Icono nombre="whatsapp" />{' '}{t.textoChat('wa_from')}</span>
      ) : null}
      {meta.reply_to ? <blockquote>{meta.reply_to.content ?? ''}</blockquote> : null}
      {texto ? (
        <p>
          {texto}
          {meta.pending ? <small className="pending-note">{' · '}{t.textoChat('send_pending')}</small> : null}
        </p>
      ) : null}
      {meta.voice_note === true && ReproductorVoz ? <ReproductorVoz fila={fila} {...contexto} /> : null}
      {ExtrasMensaje ? <ExtrasMensaje fila={fila} {...contexto} /> : null}
      {tarea && AccionesTarea ? <AccionesTarea fila={fila} {...contexto} /> : null}
      {VistaAdjunto ? <VistaAdjunto fila={fila} {...contexto} /> : null}
      {bridged && ReconocerWhatsApp ? <ReconocerWhatsApp fila={fila} {...contexto} /> : null}
      {BotonesWhatsApp ? <BotonesWhatsApp fila={fila} {...contexto} /> : null}
      {ResultadoWhatsApp ? <ResultadoWhatsApp fila={fila} {...contexto} /> : null}
      {meta.pending ? null : (
        <div className="actions">
          <time dateTime={fila.created_at}>{horaCorta(fila.created_at, idioma)}</time>
          {mia && visto(fila, lecturas, perfil?.userId) ? (
            <span className="seen" title={t.textoChat('stateSeen')} aria-label={t.textoChat('stateSeen')}>✓✓</span>
          ) : null}
          {!tarea ? <button type="button" onClick={() => onAccion(fila, 'reply')}>{t.textoChat('actionReply')}</button> : null}
          <button type="button" onClick={() => onAccion(fila, 'copy')}>{t.textoPlano('copy')}</button>
          {editable && !tieneAdjunto(meta) ? (
            <button type="button" onClick={() => onAccion(fila, 'edit')}>{t.textoChat('edit')}</button>
          ) : null}
          {borrable ? <button type="button" onClick={() => onAccion(fila, 'delete')}>{t.textoChat('delete')}</button> : null}
          {!tarea && puedeFijar ? (
            fijado
              ? <button type="button" onClick={() => onAccion(fila, 'unpin')}>{t.textoPlano('unpin')}</button>
              : <button type="button" onClick={() => onAccion(fila, 'pin')}>{t.textoChat('actionPin')}</button>
          ) : null}
        </div>
      )}
    </article>
  );
}

export default memo(Burbuja, (a, b) => a.fila === b.fila && a.perfil === b.perfil && a.lecturas === b.lecturas
  && a.fijado === b.fijado && a.idioma === b.idioma && a.onAccion === b.onAccion && a.ranuras === b.ranuras
  && a.contexto?.chat === b.contexto?.chat);

export function BurbujaRechazada({ entrada, t, onCopiar, onReintentar }) {
  return (
    <article id={'rejected-' + entrada.id} className="bubble mine rejected">
      <p>{entrada.content}</p>
      <small>{t.textoPlano('messageNotSent')}</small>
      <div className="actions">
        <button type="button" onClick={() => onCopiar(entrada)}>{t.textoPlano('copy')}</button>
        <button type="button" onClick={() => onReintentar(entrada)}>{t.textoPlano('retry')}</button>
      </div>
    </article>
  );
}
