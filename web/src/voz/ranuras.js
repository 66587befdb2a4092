// @ts-check
// The voice notes in the messaging core: the recorder in the composer, the player in every
// bubble whose metadata has voice_note exactly true.
import { createElement } from 'react';
import textos from './textos.js';
import GrabadorVoz from './GrabadorVoz.jsx';
import ReproductorVoz from './ReproductorVoz.jsx';

export default {
  id: 'voz',
  textos,
  // The notes are attachments: uploaded and linked through the attachments feature's actions.
  ranuras: (ctx) => {
    const subir = (...a) => ctx.acciones.adjuntos.subirAdjunto(...a);
    const enlaceDe = (fila) => ctx.acciones.adjuntos.urlAdjunto(fila);
    return {
      GrabadorVoz: function GrabadorVozEnCompositor(props) {
        return createElement(GrabadorVoz, { ...props, subir });
      },
      // The bubble hands over { fila, perfil, chat, t, onError }; a stored text reaches the
      // conversation through the core's ponerFila.
      'burbuja.ReproductorVoz': function ReproductorVozEnBurbuja({ fila, perfil, t, onError }) {
        return createElement(ReproductorVoz, {
          m: fila,
          s: perfil,
          t,
          onError,
          enlaceDe,
          onChange: (f) => ctx.m.ponerFila(f),
        });
      },
    };
  },
};
