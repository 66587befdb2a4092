import Icono from '../nucleo/Icono.jsx';

// Asked before the first transcription: the model is downloaded only with the user's yes.
export default function ConsentimientoModelo({ t, descarga, onAceptar, onRechazar }) {
  return (
    <div className="voice-consent">
      <p>
        <Icono nombre="cpu" /> {t('voice_model_consent')}
      </p>
      {descarga.downloading ? (
        <progress value={descarga.progress} max={100} aria-label={t('voice_model_progress')} />
      ) : null}
      <button type="button" disabled={descarga.downloading} onClick={onAceptar}>
        <Icono nombre="download" /> {t('voice_model_download')}
      </button>
      <button type="button" className="quiet" onClick={onRechazar}>
        {t('voice_without_text')}
      </button>
    </div>
  );
}
