import { useEffect, useRef } from 'react';
import { cortar } from './texto.js';
import { BotonIcono } from '../nucleo/Icono.jsx';
import { Ranura, useEstado, useContextoMensajeria } from './Ranura.jsx';
import { sesionVigente } from './almacen.js';

// The message box. It alone selects the text, so typing re-renders nothing else.
export default function Compositor({ t, chat, perfil, onError }) {
  const { m, tablero, almacen } = useContextoMensajeria();
  const archivos = useRef(null);
  const caja = useRef(null);
  const foco = useEstado((e) => e.compositor.foco);
  useEffect(() => {
    if (foco) caja.current?.focus();
  }, [foco]);
  const texto = useEstado((e) => e.compositor.texto);
  const respuesta = useEstado((e) => e.compositor.respuesta);
  const nubeOcupada = useEstado((e) => e.compositor.nubeOcupada);
  const sugerencias = useEstado(m.selectores.sugerencias);
  const adjuntarArchivo = tablero.una('adjuntarArchivo');
  const listarArchivosNube = tablero.una('listarArchivosNube');
  const abrirFormularioTarea = tablero.una('abrirFormularioTarea');
  const adjuntar = (lista) => {
    for (const f of lista) adjuntarArchivo?.(f);
  };
  const abrirNube = async () => {
    if (!listarArchivosNube) return;
    // One user's cloud files never open in the window of the next one.
    const vigente = sesionVigente(almacen);
    m.setNubeOcupada(true);
    try {
      const lista = await listarArchivosNube();
      if (vigente()) tablero.una('abrirSelectorNube')?.(lista);
    } catch {
      if (vigente()) onError?.();
    } finally {
      m.setNubeOcupada(false);
    }
  };
  return (
    <form className="composer" onSubmit={m.enviarDesdeComposer}>
      <Ranura nombre="InterruptorWhatsApp" chat={chat} perfil={perfil} t={t.textoChat} onError={onError} />
      {respuesta ? (
        <div className="reply">
          {t.textoChat('labelReplyingTo')} {respuesta.sender_name}: {cortar(respuesta.content ?? '', 80)}{' '}
          <button type="button" aria-label={t.textoChat('cancel')} onClick={() => m.setRespuesta(null)}>
            ×
          </button>
        </div>
      ) : null}
      <div className="composer-row">
        {adjuntarArchivo ? (
          <>
            <BotonIcono
              icono="paperclip"
              texto={t.textoPlano('attachment')}
              onClick={() => archivos.current?.click()}
            />
            <input
              ref={archivos}
              type="file"
              multiple
              hidden
              onChange={(e) => {
                adjuntar([...e.target.files]);
                e.target.value = '';
              }}
            />
          </>
        ) : null}
        {listarArchivosNube ? (
          <BotonIcono
            icono={nubeOcupada ? 'hourglass-split' : 'folder2-open'}
            texto={t.textoChat('labelFromSkiro')}
            disabled={nubeOcupada}
            onClick={abrirNube}
          />
        ) : null}
        <textarea
          ref={caja}
          aria-label={t.textoChat('send_message')}
          placeholder={t.textoChat('send_message')}
          value={texto}
          onChange={(e) => m.cambiarTexto(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) m.enviarDesdeComposer(e);
          }}
          onPaste={(e) => {
            const lista = [...(e.clipboardData?.files || [])];
            if (lista.length) {
              e.preventDefault();
              adjuntar(lista);
            }
          }}
        />
        {/* A press keeps the caret in the box: the next text is typed without a click back. */}
        <button type="submit" className="send" disabled={!texto.trim()} onMouseDown={(e) => e.preventDefault()}>
          {t.textoChat('send')}
        </button>
        <Ranura nombre="GrabadorVoz" s={perfil} h={chat} t={t.textoChat} onSent={m.ponerFila} onError={onError} />
        {abrirFormularioTarea ? (
          <BotonIcono
            icono="check2-square"
            texto={t.textoChat('actionCreateTask')}
            onClick={() => {
              abrirFormularioTarea();
              m.cargarPersonasEmpresa();
            }}
          />
        ) : null}
      </div>
      {sugerencias.length ? (
        <div className="mention-list">
          {sugerencias.map((p) => (
            <button type="button" key={p.id} onClick={() => m.elegirSugerencia(p)}>
              {p.name}
            </button>
          ))}
        </div>
      ) : null}
    </form>
  );
}
