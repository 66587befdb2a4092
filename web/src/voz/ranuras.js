// The voice notes in the messaging core: the recorder in the composer, the player in every
// bubble whose metadata has voice_note exactly true.
import { createElement } from 'react';
import textos from './textos.js';
import GrabadorVoz from './GrabadorVoz.jsx';
import ReproductorVoz from './ReproductorVoz.jsx';

export default {
  id: 'voz',
  textos,
  ranuras: (ctx) => ({
    GrabadorVoz,
    // The bubble hands over { fila, perfil, chat, t, onError }; a stored text reaches the
    // conversation through the core's ponerFila.
    'burbuja.ReproductorVoz': function ReproductorVozEnBurbuja({ fila, perfil, t, onError }) {
      return createElement(ReproductorVoz, { m: fila, s: perfil, t, onError, onChange: (f) => ctx.m.ponerFila(f) });
    },
  }),
};
