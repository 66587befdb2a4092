// ExtrasMensaje inside a bubble: reactions of this message and the chat list come from the store.
import { useCallback } from 'react';
import { useEstado, useFuncion, useContextoMensajeria } from '../mensajeria/Ranura.jsx';
import { ExtrasMensaje } from './ExtrasMensaje.jsx';
import { reaccionesDe } from './estado.js';
import { intentar } from '../nucleo/fallos.js';
import { sel } from '../mensajeria/almacen.js';

function useDestinos() {
  const chats = useEstado(sel.chats);
  const titulos = useEstado(sel.titulos);
  return { chats, titulos };
}

export default function ExtrasConectado({ fila, perfil, t, onError }) {
  const { tablero } = useContextoMensajeria();
  const reacciones = useFuncion('extras', reaccionesDe(fila.id));
  const onRefresh = useCallback(() => {
    intentar('recarga de reacciones', () =>
      tablero.contexto('extras')?.acciones.extras.recargarReacciones(fila.thread_id),
    );
  }, [tablero, fila.thread_id]);
  return (
    <ExtrasMensaje
      fila={fila}
      perfil={perfil}
      t={t}
      usarDestinos={useDestinos}
      reacciones={reacciones}
      onRefresh={onRefresh}
      onError={() => onError?.()}
    />
  );
}
