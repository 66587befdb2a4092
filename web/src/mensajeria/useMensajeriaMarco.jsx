// The messaging feature as the frame mounts it (see marco/huecoMensajeria.js
// for what the frame expects).
import { useCallback, useMemo } from 'react';
import { borrarCache, cacheActual } from './cache.js';
import { useMensajeria } from './useMensajeria.js';
import ListaChats from './ListaChats.jsx';
import Conversacion from './Conversacion.jsx';
import ModalConfirmacion from './ModalConfirmacion.jsx';
import './mensajeria.css';

export function tituloConfirmacion(c, t) {
  if (!c) return '';
  if (c.type === 'edit') return t.textoChat('actionEdit');
  if (c.type === 'delete') {
    return c.message?.metadata?.reference_id ? t.textoChat('chat_delete_attachment_confirm') : t.textoChat('chat_delete_confirm');
  }
  if (c.type === 'archive') return t.textoChat('archive_confirm');
  return t.textoChat('delete_project_confirm');
}

const sinRanuras = Object.freeze({});

// `ranuras`: Front end II's operations and components, when they exist.
export function useMensajeriaMarco({
  perfil, idiomaActual, textoChat, textoComun, textoPlano, mostrarToast, setPanelActivo, ranuras = sinRanuras,
}) {
  const t = useMemo(() => ({ textoChat, textoComun, textoPlano }), [textoChat, textoComun, textoPlano]);
  const alAbrirChat = useCallback(() => setPanelActivo?.('chats'), [setPanelActivo]);
  const m = useMensajeria({ perfil, textos: t, mostrarToast, alAbrirChat, ranuras });
  const c = m.confirmacion;
  const cola = cacheActual();
  return {
    chats: m.chats,
    chatAbierto: m.chatAbierto,
    abrirChat: m.setChatAbierto,
    cerrarChat: () => m.setChatAbierto(null),
    // Absent until the feature that opens them fills its slot; the frame hides their buttons then.
    abrirNuevoChat: ranuras.abrirNuevoChat ? () => ranuras.abrirNuevoChat() : undefined,
    abrirMisTareas: ranuras.abrirMisTareas ? async () => ranuras.abrirMisTareas() : undefined,
    columnaLista: (
      <ListaChats
        m={m}
        t={t}
        idioma={idiomaActual}
        vinculosWhatsApp={ranuras.vinculosWhatsApp}
        // Until a feature fills its slot, its button is not shown.
        onBuscar={ranuras.abrirBuscador ? () => ranuras.abrirBuscador(null) : undefined}
        onNuevoChat={ranuras.abrirNuevoChat ? () => ranuras.abrirNuevoChat() : undefined}
      />
    ),
    panelNuevo: ranuras.panelNuevo ?? null,
    panelGrupo: ranuras.panelGrupo ?? null,
    conversacion: m.chatAbierto ? (
      <Conversacion
        m={m}
        t={t}
        perfil={perfil}
        idioma={idiomaActual}
        ranuras={ranuras}
        vinculosWhatsApp={ranuras.vinculosWhatsApp}
        onBuscar={ranuras.abrirBuscador ? (chat) => ranuras.abrirBuscador(chat) : undefined}
        mostrarToast={mostrarToast}
      />
    ) : null,
    superpuestos: (
      <>
        {ranuras.superpuestos ?? null}
        {c ? (
          <ModalConfirmacion
            title={tituloConfirmacion(c, t)}
            value={c.value}
            onValue={(v) => m.setConfirmacion({ ...c, value: v })}
            edit={c.type === 'edit'}
            confirm={c.type === 'edit' ? textoChat('save') : textoChat('confirm')}
            cancel={textoChat('cancel')}
            onCancel={() => m.setConfirmacion(null)}
            onConfirm={m.confirmarAccion}
          />
        ) : null}
      </>
    ),
    pendientesSinEnviar: cola.queue.length + cola.rejected.length,
    prepararSalida: async () => {
      m.limpiarBorradores();
      await borrarCache();
      m.vaciar();
    },
    vaciar: m.vaciar,
  };
}
