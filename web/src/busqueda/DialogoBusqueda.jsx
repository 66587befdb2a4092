// The search dialog in the overlay layer, while the feature's slice says it is open.
import { useCallback } from 'react';
import { useEstado, useExtras, useNucleo } from '../mensajeria/Ranura.jsx';
import { BuscadorMensajes } from './BuscadorMensajes.jsx';

const abierto = (s) => s.abierto === true;
const chatPedido = (s) => s.threadId ?? null;

export default function DialogoBusqueda({ t }) {
  const { registro } = useNucleo();
  const visible = useExtras('busqueda', abierto);
  const threadId = useExtras('busqueda', chatPedido);
  const perfil = useEstado((e) => e.sesion.perfil);
  const chats = useEstado((e) => e.lista.chats);
  const abiertoChat = useEstado((e) => e.conversacion.chatAbierto?.id ?? null);
  const ctx = registro.contexto('busqueda');
  const cerrar = useCallback(() => ctx.poner({ abierto: false, threadId: null }), [ctx]);
  if (!visible || !perfil) return null;
  return (
    <BuscadorMensajes
      s={perfil}
      threads={chats}
      threadId={threadId && threadId === abiertoChat ? threadId : undefined}
      t={t}
      onClose={cerrar}
      onJump={(hit) => { ctx.acciones.busqueda.saltar(hit); }}
      onError={() => ctx.mostrarToast(ctx.entorno.textos.textoComun('errorUnexpected'))}
    />
  );
}
