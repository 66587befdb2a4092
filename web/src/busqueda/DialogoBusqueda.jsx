// The search dialog in the overlay layer, while the feature's slice says it is open.
import { useCallback } from 'react';
import { useEstado, useFuncion, useContextoMensajeria } from '../mensajeria/Ranura.jsx';
import { BuscadorMensajes } from './BuscadorMensajes.jsx';
import { sel } from '../mensajeria/almacen.js';

const abierto = (s) => s.abierto === true;
const chatPedido = (s) => s.threadId ?? null;

export default function DialogoBusqueda({ t }) {
  const { tablero } = useContextoMensajeria();
  const visible = useFuncion('busqueda', abierto);
  const threadId = useFuncion('busqueda', chatPedido);
  const perfil = useEstado(sel.perfil);
  const chats = useEstado(sel.chats);
  const abiertoChat = useEstado(sel.chatAbiertoId);
  const ctx = tablero.contexto('busqueda');
  const cerrar = useCallback(() => ctx.poner({ abierto: false, threadId: null }), [ctx]);
  if (!visible || !perfil) return null;
  return (
    <BuscadorMensajes
      s={perfil}
      threads={chats}
      threadId={threadId && threadId === abiertoChat ? threadId : undefined}
      t={t}
      onClose={cerrar}
      onJump={(hit) => {
        ctx.acciones.busqueda.saltar(hit);
      }}
      onError={() => ctx.mostrarToast(ctx.entorno.textos.textoComun('errorUnexpected'))}
    />
  );
}
