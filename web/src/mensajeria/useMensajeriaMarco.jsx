// The messaging core as the frame mounts it (see marco/ranuraMensajeria.js for what the
// frame expects). Every element it hands out reaches the store and the features' slots
// through ProveedorMensajeria.
import { useCallback, useEffect, useMemo } from 'react';
import { adelantarCache, borrarCache } from './cache.js';
import { prepararHoras } from './texto.js';
import { useSeleccion } from '../nucleo/almacen.js';
import { useMensajeria } from './useMensajeria.js';
import ListaChats from './ListaChats.jsx';
import Conversacion from './Conversacion.jsx';
import ModalConfirmacion from './ModalConfirmacion.jsx';
import { ProveedorMensajeria, Ranura, useEstado, useContextoMensajeria } from './Ranura.jsx';
import './mensajeria.css';

export function tituloConfirmacion(c, t) {
  if (!c) return '';
  if (c.type === 'edit') return t.textoChat('actionEdit');
  if (c.type === 'delete') {
    return c.message?.metadata?.reference_id
      ? t.textoChat('chat_delete_attachment_confirm')
      : t.textoChat('chat_delete_confirm');
  }
  if (c.type === 'archive') return t.textoChat('archive_confirm');
  return t.textoChat('delete_project_confirm');
}

function Confirmacion({ t }) {
  const { m } = useContextoMensajeria();
  const c = useEstado((e) => e.compositor.confirmacion);
  const ocupado = useEstado((e) => e.compositor.confirmando);
  if (!c) return null;
  return (
    <ModalConfirmacion
      title={tituloConfirmacion(c, t)}
      value={c.value}
      onValue={(v) => m.setConfirmacion({ ...c, value: v })}
      edit={c.type === 'edit'}
      confirm={c.type === 'edit' ? t.textoChat('save') : t.textoChat('confirm')}
      cancel={t.textoChat('cancel')}
      onCancel={() => m.setConfirmacion(null)}
      onConfirm={m.confirmarAccion}
      ocupado={ocupado}
    />
  );
}

// `funciones`: the feature entries, in order (the page's list, web/src/funciones.js).
export function useMensajeriaMarco({
  perfil,
  idiomaActual,
  textoChat,
  textoComun,
  textoPlano,
  mostrarToast,
  setPanelActivo,
  funciones,
}) {
  const t = useMemo(() => ({ textoChat, textoComun, textoPlano }), [textoChat, textoComun, textoPlano]);
  const alAbrirChat = useCallback(() => setPanelActivo?.('chats'), [setPanelActivo]);
  const m = useMensajeria({
    perfil,
    textos: t,
    mostrarToast,
    alAbrirChat,
    funciones,
    contextoFunciones: { setPanelActivo, mostrarToast },
  });
  const { almacen, tablero } = m;
  // The first time format costs the engine its locale and zone data (~0.1 s on a busy machine):
  // paid while the start waits for the shell, not when the list draws its first rows.
  useEffect(() => {
    const t = setTimeout(() => prepararHoras(idiomaActual), 0);
    return () => clearTimeout(t);
  }, [idiomaActual]);
  const chatAbierto = useSeleccion(almacen, (e) => e.conversacion.chatAbierto);
  const contexto = useMemo(() => ({ almacen, tablero, m }), [almacen, tablero, m]);
  const con = (el) => <ProveedorMensajeria value={contexto}>{el}</ProveedorMensajeria>;
  const abrirNuevoChat = tablero.una('abrirNuevoChat');
  const abrirMisTareas = tablero.una('abrirMisTareas');
  const props = { chat: chatAbierto, perfil, t: textoChat, onError: mostrarToast };
  return {
    get chats() {
      return almacen.leer().lista.chats;
    },
    chatAbierto,
    abrirChat: m.abrirChat,
    // A company switch: a task chat opened next must not lead back into the other company.
    cerrarChat: () => {
      m.setChatOrigen(null);
      m.setChatAbierto(null);
    },
    // Absent until the feature that opens them fills its slot; the frame hides their buttons then.
    abrirNuevoChat: abrirNuevoChat ? () => abrirNuevoChat() : undefined,
    abrirMisTareas: abrirMisTareas ? async () => abrirMisTareas() : undefined,
    columnaLista: con(<ListaChats t={t} idioma={idiomaActual} />),
    panelNuevo: tablero.hay('panelNuevo') ? con(<Ranura nombre="panelNuevo" t={textoChat} />) : null,
    panelGrupo: tablero.hay('panelGrupo') && chatAbierto ? con(<Ranura nombre="panelGrupo" {...props} />) : null,
    conversacion: chatAbierto
      ? con(<Conversacion t={t} perfil={perfil} idioma={idiomaActual} mostrarToast={mostrarToast} />)
      : null,
    superpuestos: con(
      <>
        <Ranura nombre="superpuestos" t={textoChat} />
        <Confirmacion t={t} />
      </>,
    ),
    get pendientesSinEnviar() {
      return m.sinEnviar();
    },
    prepararSalida: async () => {
      m.limpiarBorradores();
      await borrarCache();
      m.vaciar();
    },
    vaciar: m.vaciar,
    adelantar: adelantarCache,
  };
}
