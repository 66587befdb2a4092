// What the voice notes give the messaging core: the recorder in the composer and the
// player in every voice-note bubble.
import { createElement, useMemo, useRef } from 'react';
import GrabadorVoz from './GrabadorVoz.jsx';
import ReproductorVoz from './ReproductorVoz.jsx';

// `n`: { ponerFila } of the messaging core. The bubble hands the player only
// { fila, perfil, chat, t, onError }; its row updates reach the core through here.
export function useRanurasVoz(n) {
  const ponerFila = useRef(n.ponerFila);
  ponerFila.current = n.ponerFila;
  return useMemo(() => {
    function ReproductorVozConectado({ fila, perfil, t, onError }) {
      return createElement(ReproductorVoz, { m: fila, s: perfil, t, onError, onChange: (f) => ponerFila.current?.(f) });
    }
    return { GrabadorVoz, burbuja: { ReproductorVoz: ReproductorVozConectado } };
  }, []);
}
