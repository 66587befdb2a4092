import { useRef } from 'react';
import { cortar } from './texto.js';
import Icono from '../nucleo/Icono.jsx';

export default function Compositor({ m, t, ranuras = {}, contexto = {}, perfil, whatsapp }) {
  const archivos = useRef(null);
  const { InterruptorWhatsApp, GrabadorVoz } = ranuras;
  const adjuntar = (lista) => { for (const f of lista) ranuras.adjuntarArchivo?.(f); };
  const abrirNube = async () => {
    if (!ranuras.listarArchivosNube) return;
    m.setNubeOcupada(true);
    try {
      ranuras.abrirSelectorNube?.(await ranuras.listarArchivosNube());
    } catch {
      contexto.onError?.();
    } finally {
      m.setNubeOcupada(false);
    }
  };
  return (
    <form className="composer" onSubmit={m.enviarDesdeComposer}>
      {InterruptorWhatsApp ? (
        <InterruptorWhatsApp status={whatsapp?.status} checked={Boolean(ranuras.whatsappEncendido)} onChange={(v) => ranuras.cambiarWhatsapp?.(v)} t={t.textoChat} />
      ) : null}
      {m.respuesta ? (
        <div className="reply">
          {t.textoChat('labelReplyingTo')} {m.respuesta.sender_name}: {cortar(m.respuesta.content ?? '', 80)}{' '}
          <button type="button" aria-label={t.textoChat('cancel')} onClick={() => m.setRespuesta(null)}>×</button>
        </div>
      ) : null}
      <div className="composer-row">
        {ranuras.adjuntarArchivo ? (
          <>
            <button type="button" className="icon-button" title={t.textoPlano('attachment')} aria-label={t.textoPlano('attachment')} onClick={() => archivos.current?.click()}>
              <Icono nombre="paperclip" />
            </button>
            <input
              ref={archivos}
              type="file"
              multiple
              hidden
              onChange={(e) => { adjuntar([...e.target.files]); e.target.value = ''; }}
            />
          </>
        ) : null}
        {ranuras.listarArchivosNube ? (
          <button type="button" className="icon-button" title={t.textoChat('labelFromSkiro')} aria-label={t.textoChat('labelFromSkiro')} disabled={m.nubeOcupada} onClick={abrirNube}>
            <Icono nombre={m.nubeOcupada ? 'hourglass-split' : 'folder2-open'} />
          </button>
        ) : null}
        <textarea
          aria-label={t.textoChat('send_message')}
          placeholder={t.textoChat('send_message')}
          value={m.texto}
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
        <button type="submit" className="send" disabled={!m.texto.trim()}>{t.textoChat('send')}</button>
        {GrabadorVoz ? <GrabadorVoz s={perfil} h={m.chatAbierto} t={t.textoChat} onSent={m.ponerFila} onError={contexto.onError} /> : null}
        {ranuras.abrirFormularioTarea ? (
          <button type="button" className="icon-button" title={t.textoChat('actionCreateTask')} aria-label={t.textoChat('actionCreateTask')} onClick={() => { ranuras.abrirFormularioTarea?.(); m.cargarPersonasEmpresa(); }}>
            <Icono nombre="check2-square" />
          </button>
        ) : null}
      </div>
      {m.sugerencias.length ? (
        <div className="mention-list">
          {m.sugerencias.map((p) => (
            <button type="button" key={p.id} onClick={() => m.elegirSugerencia(p)}>{p.name}</button>
          ))}
        </div>
      ) : null}
    </form>
  );
}
