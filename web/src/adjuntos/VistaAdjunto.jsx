import { useEffect, useState, useSyncExternalStore } from 'react';
import { invocarComando } from '../nucleo/puente.js';
import Icono from '../nucleo/Icono.jsx';
import { escucharSubidas, placeholderFallido, subidaAqui } from './adjuntos.js';
import { esAdjunto, esImagenAdjunta, urlAdjunto } from './enlaces.js';
import './adjuntos.css';

const objeto = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});

function icono(meta, fallida) {
  if (fallida) return 'exclamation-triangle';
  if (meta.uploading) return 'hourglass-split';
  const tipo = String(meta.mime_type ?? '');
  if (meta.provider === 'google_drive') return 'google';
  if (tipo === 'application/pdf') return 'file-earmark-pdf';
  if (tipo.startsWith('image/')) return 'file-earmark-image';
  if (tipo.startsWith('audio/')) return 'file-earmark-music';
  if (tipo.startsWith('video/')) return 'file-earmark-play';
  return 'file-earmark-text';
}

// An attachment in its bubble: the image inline (resolved when shown), and a button that
// opens the file in the system browser. A placeholder nobody uploads any more shows as failed.
export default function VistaAdjunto({ fila, perfil, t, onError }) {
  const meta = objeto(fila?.metadata);
  const adjunto = esAdjunto(fila);
  const enLinea = adjunto && esImagenAdjunta(fila);
  const subiendo = Boolean(meta.uploading);
  const [enlace, setEnlace] = useState('');
  const aqui = useSyncExternalStore(escucharSubidas, () => subidaAqui(fila?.id));
  const { fallida, hasta } = placeholderFallido(fila, perfil?.userId, aqui);
  const [, setRevisado] = useState(0);
  useEffect(() => {
    if (hasta == null) return undefined;
    const t = setTimeout(() => setRevisado((n) => n + 1), Math.max(0, hasta - Date.now()) + 50);
    return () => clearTimeout(t);
  }, [hasta]);

  useEffect(() => {
    setEnlace('');
    if (!enLinea || subiendo) return undefined;
    let vigente = true;
    urlAdjunto(fila).then(
      (u) => {
        if (vigente) setEnlace(u || '');
      },
      () => {
        if (vigente) onError?.();
      },
    );
    return () => {
      vigente = false;
    };
    // The link depends on these keys only; a new row object with the same keys keeps it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fila?.id, meta.reference_id, meta.storage_file_id, meta.attachment_storage_file_id, enLinea, subiendo]);

  if (!adjunto) return null;
  const abrir = async () => {
    try {
      const url = enlace || (await urlAdjunto(fila));
      await invocarComando('tolvek_abrir_enlace', { url });
    } catch {
      onError?.();
    }
  };
  const nombre = typeof meta.file_name === 'string' && meta.file_name ? meta.file_name : t('chat_download');
  return (
    <div className={'attachment' + (fallida ? ' failed' : subiendo ? ' uploading' : '')}>
      {enLinea && enlace ? (
        <img
          src={enlace}
          alt={typeof meta.file_name === 'string' ? meta.file_name : ''}
          width={meta.attachment_width || undefined}
          height={meta.attachment_height || undefined}
          onError={() => {
            setEnlace('');
            onError?.();
          }}
        />
      ) : null}
      {enLinea && !enlace && !subiendo ? (
        <span className="attachment-placeholder" aria-hidden="true">
          <Icono nombre="image" />
        </span>
      ) : null}
      <button type="button" className="attachment-open" disabled={subiendo} onClick={abrir}>
        <Icono nombre={icono(meta, fallida)} />
        <span>{nombre}</span>
      </button>
      {fallida ? <small className="attachment-failed">{t('upload_failed')}</small> : null}
    </div>
  );
}
