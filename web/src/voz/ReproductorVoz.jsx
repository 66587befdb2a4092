import { useEffect, useRef, useState } from 'react';
import Icono from '../nucleo/Icono.jsx';
import ConsentimientoModelo from './ConsentimientoModelo.jsx';
import { usarDescargaModelo as useDescargaModelo } from './usarDescargaModelo.js';
import { esAudioInvalido, guardarTranscripcion, modeloListo, transcribirAudio } from './voz.js';
import './voz.css';

const VELOCIDADES = [1, 1.5, 2];

export function duracionTexto(ms) {
  const n = Number(ms) > 0 ? Number(ms) : 0;
  return `${Math.floor(n / 60_000)}:${String(Math.floor(n / 1000) % 60).padStart(2, '0')}`;
}

// The player of a voice note: its length, a speed button, and its text or the button that
// makes it. Someone else's note gets its text here only.
// `enlaceDe(fila)`: the note's playable address (the attachments' signed link).
export default function ReproductorVoz({ m, s, t, onChange, onError, enlaceDe }) {
  const meta = m?.metadata && typeof m.metadata === 'object' ? m.metadata : {};
  const [enlace, setEnlace] = useState('');
  const [velocidad, setVelocidad] = useState(1);
  const [textoLocal, setTextoLocal] = useState('');
  const [consentimiento, setConsentimiento] = useState(false);
  const [ocupado, setOcupado] = useState(false);
  const descarga = useDescargaModelo();
  const audio = useRef(null);
  const fila = useRef(m);
  fila.current = m;
  const enlaceRef = useRef(enlace);
  enlaceRef.current = enlace;

  useEffect(() => {
    setEnlace('');
    setTextoLocal('');
  }, [m?.id]);

  const reproducir = async () => {
    try {
      setEnlace(await enlaceDe(fila.current));
    } catch {
      onError?.();
    }
  };

  const cambiarVelocidad = () => {
    const siguiente = VELOCIDADES[(VELOCIDADES.indexOf(velocidad) + 1) % VELOCIDADES.length];
    setVelocidad(siguiente);
    if (audio.current) audio.current.playbackRate = siguiente;
  };

  const obtenerTexto = async () => {
    if (ocupado) return;
    setOcupado(true);
    const nota = fila.current;
    try {
      let url = enlaceRef.current;
      if (!url) {
        url = await enlaceDe(nota);
        setEnlace(url);
      }
      if (!(await modeloListo())) {
        setConsentimiento(true);
        return;
      }
      const r = await fetch(url);
      if (!r.ok) throw new Error('audio');
      const hecho = await transcribirAudio(await r.blob());
      const texto = String(hecho?.text ?? '');
      if (s && nota.sender_id === s.userId) {
        if (texto.trim()) onChange?.(await guardarTranscripcion(s, nota, texto, hecho.lang));
      } else if (fila.current?.id === nota.id) {
        setTextoLocal(texto.trim());
      }
    } catch (e) {
      onError?.(esAudioInvalido(e) ? t('voice_invalid_format') : undefined);
    } finally {
      setOcupado(false);
    }
  };

  const aceptar = async () => {
    try {
      await descarga.bajar();
    } catch {
      onError?.();
      return;
    }
    setConsentimiento(false);
    obtenerTexto();
  };

  const guardado = typeof meta.transcript === 'string' && meta.transcript !== '' ? meta.transcript : '';
  const texto = guardado || textoLocal;
  return (
    <div className="voice-message">
      <div>
        <button type="button" className="voice-play" onClick={reproducir}>
          <Icono nombre="play-fill" /> {t('voice_play')}
        </button>
        <time>{duracionTexto(meta.duration_ms)}</time>
        <button type="button" className="quiet voice-speed" onClick={cambiarVelocidad}>{`${velocidad}×`}</button>
      </div>
      {enlace ? (
        <audio
          ref={audio}
          controls
          preload="metadata"
          src={enlace}
          onLoadedMetadata={(e) => {
            e.currentTarget.playbackRate = velocidad;
          }}
        />
      ) : null}
      {texto ? (
        <p className="voice-text">{texto}</p>
      ) : (
        <button type="button" className="quiet" disabled={ocupado} onClick={obtenerTexto}>
          {t('voice_get_text')}
        </button>
      )}
      {consentimiento ? (
        <ConsentimientoModelo
          t={t}
          descarga={descarga}
          onAceptar={aceptar}
          onRechazar={() => setConsentimiento(false)}
        />
      ) : null}
    </div>
  );
}
