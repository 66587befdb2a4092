import { memo } from 'react';
import { textoVisible, horaCorta, trozosDeTexto, TROZO_TEXTO } from './texto.js';
import { puedeBorrar, puedeEditar } from './envio.js';
import { visto } from './conversacion.js';
import Icono from '../nucleo/Icono.jsx';
import { Ranura, useEstado, useContextoMensajeria } from './Ranura.jsx';

const nunca = () => false;
const nada = () => undefined;

// The quoted text as the bubble shows it: a member's client may have stored anything there.
export function textoCita(cita) {
  const c = cita && typeof cita === 'object' ? cita.content : undefined;
  return typeof c === 'string' || typeof c === 'number' ? String(c) : '';
}

// A text too long to lay out whole when the chat opens (a pasted log, a whole document): its
// pieces are laid out as they come near the screen, each standing in meanwhile for about its
// height, so opening the chat costs what a short one does; the text stays whole on the page.
function TextoLargo({ texto }) {
  return trozosDeTexto(texto).map((trozo, i) => {
    let lineas = 0;
    for (const linea of trozo.split('\n')) lineas += Math.max(1, Math.ceil(linea.length / 70));
    return (
      <span key={i} className="text-piece" style={{ containIntrinsicHeight: `auto ${lineas * 20}px` }}>
        {trozo}
      </span>
    );
  });
}

// One message. Features draw their pieces at the bubble's slots (catalogo.js), in the
// catalogue's order, and read their own slices by selector: a change in a slice re-renders
// only the bubbles whose selected value changed.
function Burbuja({ fila, perfil, chat, idioma, t, onAccion, onError }) {
  const { tablero } = useContextoMensajeria();
  const meta = fila.metadata && typeof fila.metadata === 'object' ? fila.metadata : {};
  const mia = fila.sender_id === perfil?.userId;
  const tarea = fila.message_type === 'task';
  const efecto = meta.action === 'celebrate' ? ' effect-celebrate' : meta.action === 'up' ? ' effect-up' : '';
  const clases =
    'bubble' +
    (mia ? ' mine' : '') +
    efecto +
    (meta.pending ? ' pending' : '') +
    (fila.message_type === 'system' ? ' system' : '') +
    (fila.message_type === 'ai_ask_combined' ? ' assistant' : '');
  const texto = textoVisible(fila);
  const esPuente = tablero.una('burbuja.esMensajeWhatsApp') ?? nunca;
  const bridged = Boolean(esPuente(fila));
  const remitentePuente = tablero.una('burbuja.remitenteWhatsApp') ?? nada;
  const nombrePuente = useEstado((e) => (bridged ? remitentePuente(e, fila) : undefined));
  const remitente = bridged && nombrePuente !== undefined ? nombrePuente : fila.sender_name;
  const estaFijado = tablero.una('burbuja.estaFijado') ?? nunca;
  const fijado = useEstado((e) => Boolean(estaFijado(e, fila)));
  const leido = useEstado((e) => mia && visto(fila, e.conversacion.lecturas, perfil?.userId));
  // A text still on its way has nothing stored to edit, delete or pin yet.
  const enCamino = meta.enviando === true;
  const puedeFijar = !enCamino && tablero.hay('fijarMensaje');
  // A pending row has every action of a stored one: its edit and delete reach the outbox.
  const editable = !enCamino && puedeEditar(fila, perfil);
  const borrable = !enCamino && puedeBorrar(fila, perfil);
  const props = { fila, perfil, chat, t: t.textoChat, onError };
  return (
    <article id={'message-' + fila.id} className={clases}>
      <b className="sender">{remitente}</b>
      {bridged ? (
        <span className="wa-mark">
          {' '}
          <Icono nombre="whatsapp" /> {t.textoChat('wa_from')}
        </span>
      ) : null}
      {meta.reply_to ? <blockquote>{textoCita(meta.reply_to)}</blockquote> : null}
      {texto ? (
        <p>
          {texto.length > TROZO_TEXTO ? <TextoLargo texto={texto} /> : texto}
          {meta.pending && !enCamino ? (
            <small className="pending-note">
              {' · '}
              {t.textoChat('send_pending')}
            </small>
          ) : null}
        </p>
      ) : null}
      {meta.voice_note === true ? <Ranura nombre="burbuja.ReproductorVoz" {...props} /> : null}
      <Ranura nombre="burbuja.ExtrasMensaje" {...props} />
      {tarea ? <Ranura nombre="burbuja.AccionesTarea" {...props} /> : null}
      <Ranura nombre="burbuja.VistaAdjunto" {...props} />
      {bridged ? <Ranura nombre="burbuja.ReconocerWhatsApp" {...props} /> : null}
      <Ranura nombre="burbuja.BotonesWhatsApp" {...props} />
      <Ranura nombre="burbuja.ResultadoWhatsApp" {...props} />
      <div className="actions">
        <time dateTime={fila.created_at}>{horaCorta(fila.created_at, idioma)}</time>
        {leido ? (
          <span className="seen" title={t.textoChat('stateSeen')} aria-label={t.textoChat('stateSeen')}>
            ✓✓
          </span>
        ) : null}
        {!tarea ? (
          <button type="button" onClick={() => onAccion(fila, 'reply')}>
            {t.textoChat('actionReply')}
          </button>
        ) : null}
        <button type="button" onClick={() => onAccion(fila, 'copy')}>
          {t.textoPlano('copy')}
        </button>
        {editable ? (
          <button type="button" onClick={() => onAccion(fila, 'edit')}>
            {t.textoChat('edit')}
          </button>
        ) : null}
        {borrable ? (
          <button type="button" onClick={() => onAccion(fila, 'delete')}>
            {t.textoChat('delete')}
          </button>
        ) : null}
        {!tarea && puedeFijar ? (
          fijado ? (
            <button type="button" onClick={() => onAccion(fila, 'unpin')}>
              {t.textoPlano('unpin')}
            </button>
          ) : (
            <button type="button" onClick={() => onAccion(fila, 'pin')}>
              {t.textoChat('actionPin')}
            </button>
          )
        ) : null}
      </div>
    </article>
  );
}

// Every prop is stable while the row is the same object; what else the bubble shows it
// selects from the store itself.
export default memo(Burbuja);

// What stands for a row whose bubble failed to render: the rest of the chat goes on.
export function BurbujaIlegible({ fila, perfil, t }) {
  const mia = perfil?.userId != null && fila?.sender_id === perfil.userId;
  const id = typeof fila?.id === 'string' ? 'message-' + fila.id : undefined;
  return (
    <article id={id} className={'bubble unreadable' + (mia ? ' mine' : '')}>
      <p>{t.textoChat('message_cannot_show')}</p>
    </article>
  );
}

export function BurbujaRechazada({ entrada, t, onCopiar, onReintentar }) {
  return (
    <article id={'rejected-' + entrada.id} className="bubble mine rejected">
      <p>{entrada.content}</p>
      <small>{t.textoPlano('messageNotSent')}</small>
      <div className="actions">
        <button type="button" onClick={() => onCopiar(entrada)}>
          {t.textoPlano('copy')}
        </button>
        <button type="button" onClick={() => onReintentar(entrada)}>
          {t.textoPlano('retry')}
        </button>
      </div>
    </article>
  );
}
