import { useCallback, useEffect, useRef, useState } from 'react';
import Icono, { BotonIcono } from '../nucleo/Icono.jsx';
import ConsentimientoModelo from './ConsentimientoModelo.jsx';
import { GrabacionVoz, SEGUNDOS_MAXIMOS } from './grabacion.js';
import { usarDescargaModelo as useDescargaModelo } from './usarDescargaModelo.js';
import { esAudioInvalido, guardarTranscripcion, modeloListo, transcribirAudio } from './voz.js';
import './voz.css';
import { intentar } from '../nucleo/fallos.js';

export const BLOQUE_CAPTURA = 4096;
const TIC_MS = 250;

// Everything a capture holds: nodes, the microphone's tracks, the audio context, the timer.
function soltar(r) {
  intentar('desconexión del audio', () => {
    r.proc?.disconnect();
    r.fuente?.disconnect();
  });
  for (const pista of r.stream?.getTracks() ?? []) pista.stop();
  if (r.ctx) intentar('cierre del audio', () => r.ctx.close());
  clearInterval(r.tic);
}

export function reloj(segundos) {
  return `${Math.floor(segundos / 60)}:${String(segundos % 60).padStart(2, '0')}`;
}

// The composer's recorder: notice, recording, stop to send or cancel; the note's text is
// made on this computer right after sending, or after the user agrees to the model.
// `subir(perfil, chat, archivo, metadatos, id)` stores the note (the attachments' upload).
export default function GrabadorVoz({ s, h, t, onSent, onError, subir }) {
  const [aviso, setAviso] = useState(false);
  const [grabando, setGrabando] = useState(false);
  const [segundos, setSegundos] = useState(0);
  const [limite, setLimite] = useState(false);
  const [pendiente, setPendiente] = useState(null);
  const descarga = useDescargaModelo();
  const props = useRef({ s, h, t, onSent, onError, subir });
  props.current = { s, h, t, onSent, onError, subir };
  const rec = useRef(null);
  const montado = useRef(true);
  const botonGrabar = useRef(null);
  const botonDetener = useRef(null);
  const grabo = useRef(false);

  // Stops one capture, the one it is given (never "whatever is recording now"): a capture
  // still waiting for the microphone is let go too, and releases the microphone once it answers.
  const detener = useCallback(async (r, descartar, porLimite) => {
    if (!r || !r.activo) return;
    r.activo = false;
    if (rec.current === r) rec.current = null;
    soltar(r);
    if (!montado.current || !r.grabando) return;
    const g = r.grabacion;
    setGrabando(false);
    setSegundos(Math.min(SEGUNDOS_MAXIMOS, Math.floor(g.duracionMs / 1000)));
    if (porLimite) setLimite(true);
    if (descartar || g.duracionMs === 0) return;
    const { s: perfil, h: chat, t: texto, onSent: enviado, onError: error, subir: subirNota } = props.current;
    const archivo = g.archivo();
    let fila;
    try {
      fila = await subirNota(
        perfil,
        chat,
        archivo,
        { voice_note: true, duration_ms: g.duracionMs },
        crypto.randomUUID(),
      );
    } catch {
      error?.();
      return;
    }
    enviado?.(fila);
    try {
      if (await modeloListo()) {
        const r2 = await transcribirAudio(archivo);
        if (String(r2?.text ?? '').trim()) enviado?.(await guardarTranscripcion(perfil, fila, r2.text, r2.lang));
      } else if (montado.current) {
        setPendiente({ fila, archivo, perfil });
      }
    } catch (e) {
      if (esAudioInvalido(e)) error?.(texto('voice_invalid_format'));
    }
  }, []);

  // One capture at a time: the capture is this recorder's from the click on, not only once
  // the microphone has answered, so a second click meanwhile starts nothing.
  const empezar = useCallback(async () => {
    if (rec.current) return;
    const r = {
      activo: true,
      grabando: false,
      stream: null,
      ctx: null,
      fuente: null,
      proc: null,
      grabacion: null,
      tic: null,
    };
    rec.current = r;
    try {
      r.stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      // Let go while the microphone was being asked for (the chat was left).
      if (!r.activo) {
        soltar(r);
        return;
      }
      const Contexto = window.AudioContext || window.webkitAudioContext;
      const ctx = new Contexto();
      r.ctx = ctx;
      r.grabacion = new GrabacionVoz(ctx.sampleRate);
      r.fuente = ctx.createMediaStreamSource(r.stream);
      r.proc = ctx.createScriptProcessor(BLOQUE_CAPTURA, 1, 1);
      r.proc.onaudioprocess = (e) => {
        if (!r.activo) return;
        r.grabacion.agregar(e.inputBuffer.getChannelData(0));
        e.outputBuffer.getChannelData(0).fill(0);
        if (r.grabacion.llena) detener(r, false, true);
      };
      r.fuente.connect(r.proc);
      r.proc.connect(ctx.destination);
      await ctx.resume();
      if (!r.activo) return;
      r.grabando = true;
      setSegundos(0);
      setLimite(false);
      setGrabando(true);
      r.tic = setInterval(() => {
        setSegundos(Math.min(SEGUNDOS_MAXIMOS, Math.floor(r.grabacion.duracionMs / 1000)));
      }, TIC_MS);
    } catch {
      const seguia = r.activo;
      r.activo = false;
      if (rec.current === r) rec.current = null;
      soltar(r);
      if (seguia) props.current.onError?.();
    }
  }, [detener]);

  // The keyboard follows the control it used: to the stop button when recording starts, back to
  // the record button when it ends (unless the user has moved on meanwhile).
  useEffect(() => {
    if (grabando) {
      grabo.current = true;
      botonDetener.current?.focus();
    } else if (grabo.current) {
      grabo.current = false;
      const activo = document.activeElement;
      if (!activo || activo === document.body) botonGrabar.current?.focus();
    }
  }, [grabando]);

  // Leaving the conversation ends a recording without sending it, and lets go of one still
  // waiting for the microphone.
  useEffect(() => {
    montado.current = true;
    return () => {
      montado.current = false;
      detener(rec.current, true);
    };
  }, [detener]);
  // So does opening another chat: the note must not land in a chat it was not recorded for.
  const chatId = h?.id;
  useEffect(
    () => () => {
      detener(rec.current, true);
    },
    [chatId, detener],
  );

  const aceptar = async () => {
    const p = pendiente;
    if (!p) return;
    try {
      await descarga.bajar();
      const r = await transcribirAudio(p.archivo);
      if (String(r?.text ?? '').trim())
        props.current.onSent?.(await guardarTranscripcion(p.perfil, p.fila, r.text, r.lang));
      setPendiente((x) => (x === p ? null : x));
    } catch (e) {
      props.current.onError?.(esAudioInvalido(e) ? t('voice_invalid_format') : undefined);
    }
  };

  return (
    <div className={'voice-recorder' + (grabando ? ' recording' : '')}>
      {aviso ? <small>{t('voice_permission')}</small> : null}
      {grabando ? (
        <>
          <span className="voice-dot" aria-hidden="true" />
          <time>{reloj(segundos)}</time>
          <button
            type="button"
            className="voice-stop"
            ref={botonDetener}
            onClick={() => detener(rec.current, false, false)}
          >
            <Icono nombre="stop-fill" /> {t('voice_stop')}
          </button>
          <button type="button" className="quiet" onClick={() => detener(rec.current, true, false)}>
            {t('voice_cancel')}
          </button>
        </>
      ) : (
        <>
          {limite ? <time>{reloj(segundos)}</time> : null}
          <BotonIcono
            icono="mic"
            texto={t('voice_record')}
            ref={botonGrabar}
            onClick={() => (aviso ? empezar() : setAviso(true))}
          />
        </>
      )}
      {limite ? <p role="status">{t('voice_limit_reached')}</p> : null}
      {pendiente ? (
        <ConsentimientoModelo t={t} descarga={descarga} onAceptar={aceptar} onRechazar={() => setPendiente(null)} />
      ) : null}
    </div>
  );
}
