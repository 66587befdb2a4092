import { useCallback, useEffect, useRef, useState } from 'react';
import Icono from '../nucleo/Icono.jsx';
import ConsentimientoModelo from './ConsentimientoModelo.jsx';
import { GrabacionVoz, SEGUNDOS_MAXIMOS } from './grabacion.js';
import { usarDescargaModelo as useDescargaModelo } from './usarDescargaModelo.js';
import { esAudioInvalido, guardarTranscripcion, modeloListo, transcribirAudio } from './voz.js';
import './voz.css';
import { intentar } from '../nucleo/fallos.js';

export const BLOQUE_CAPTURA = 4096;
const TIC_MS = 250;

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

  const detener = useCallback(async (descartar, porLimite) => {
    const r = rec.current;
    if (!r || !r.activo) return;
    r.activo = false;
    rec.current = null;
    intentar('desconexión del audio', () => { r.proc.disconnect(); r.fuente.disconnect(); });
    for (const pista of r.stream.getTracks()) pista.stop();
    intentar('cierre del audio', () => r.ctx.close());
    clearInterval(r.tic);
    if (!montado.current) return;
    const g = r.grabacion;
    setGrabando(false);
    setSegundos(Math.min(SEGUNDOS_MAXIMOS, Math.floor(g.duracionMs / 1000)));
    if (porLimite) setLimite(true);
    if (descartar || g.duracionMs === 0) return;
    const { s: perfil, h: chat, t: texto, onSent: enviado, onError: error, subir: subirNota } = props.current;
    const archivo = g.archivo();
    let fila;
    try {
      fila = await subirNota(perfil, chat, archivo, { voice_note: true, duration_ms: g.duracionMs }, crypto.randomUUID());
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

  const empezar = useCallback(async () => {
    if (rec.current) return;
    let stream = null;
    let ctx = null;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const Contexto = window.AudioContext || window.webkitAudioContext;
      ctx = new Contexto();
      const grabacion = new GrabacionVoz(ctx.sampleRate);
      const fuente = ctx.createMediaStreamSource(stream);
      const proc = ctx.createScriptProcessor(BLOQUE_CAPTURA, 1, 1);
      const r = { stream, ctx, fuente, proc, grabacion, activo: true, tic: null };
      rec.current = r;
      proc.onaudioprocess = (e) => {
        if (!r.activo) return;
        r.grabacion.agregar(e.inputBuffer.getChannelData(0));
        e.outputBuffer.getChannelData(0).fill(0);
        if (r.grabacion.llena) detener(false, true);
      };
      fuente.connect(proc);
      proc.connect(ctx.destination);
      await ctx.resume();
      if (!r.activo) return;
      setSegundos(0);
      setLimite(false);
      setGrabando(true);
      r.tic = setInterval(() => {
        setSegundos(Math.min(SEGUNDOS_MAXIMOS, Math.floor(r.grabacion.duracionMs / 1000)));
      }, TIC_MS);
    } catch {
      if (rec.current) rec.current.activo = false;
      rec.current = null;
      for (const pista of stream?.getTracks() ?? []) pista.stop();
      if (ctx) intentar('cierre del audio', () => ctx.close());
      props.current.onError?.();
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

  // Leaving the conversation ends a recording without sending it.
  useEffect(() => {
    montado.current = true;
    return () => {
      montado.current = false;
      detener(true);
    };
  }, [detener]);
  // So does opening another chat: the note must not land in a chat it was not recorded for.
  const chatId = h?.id;
  useEffect(() => () => { detener(true); }, [chatId, detener]);

  const aceptar = async () => {
    const p = pendiente;
    if (!p) return;
    try {
      await descarga.bajar();
      const r = await transcribirAudio(p.archivo);
      if (String(r?.text ?? '').trim()) props.current.onSent?.(await guardarTranscripcion(p.perfil, p.fila, r.text, r.lang));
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
          <button type="button" className="voice-stop" ref={botonDetener} onClick={() => detener(false, false)}>
            <Icono nombre="stop-fill" />{' '}{t('voice_stop')}
          </button>
          <button type="button" className="quiet" onClick={() => detener(true, false)}>{t('voice_cancel')}</button>
        </>
      ) : (
        <>
          {limite ? <time>{reloj(segundos)}</time> : null}
          <button
            type="button"
            className="icon-button"
            ref={botonGrabar}
            title={t('voice_record')}
            aria-label={t('voice_record')}
            onClick={() => (aviso ? empezar() : setAviso(true))}
          >
            <Icono nombre="mic" />
          </button>
        </>
      )}
      {limite ? <p role="status">{t('voice_limit_reached')}</p> : null}
      {pendiente ? (
        <ConsentimientoModelo t={t} descarga={descarga} onAceptar={aceptar} onRechazar={() => setPendiente(null)} />
      ) : null}
    </div>
  );
}
