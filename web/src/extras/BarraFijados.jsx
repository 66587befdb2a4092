// Above the messages: the open chat's pins; a click brings the message into view.
import { useFuncion } from '../mensajeria/Ranura.jsx';
import Icono from '../nucleo/Icono.jsx';
import { cortar } from '../mensajeria/texto.js';
import { mostrarMensaje } from '../mensajeria/conversacion.js';

const NINGUNO = [];
const sinFijados = (s) => s.fijados ?? NINGUNO;

export default function BarraFijados({ t }) {
  const fijados = useFuncion('extras', sinFijados);
  if (!fijados.length) return null;
  const etiqueta = t('labelPinned');
  return (
    <div className="pinned">
      <Icono nombre="pin" /> {etiqueta}:{' '}
      {fijados.map((p) => (
        <button
          key={p.message_id}
          type="button"
          title={p.content || etiqueta}
          onClick={() => mostrarMensaje(p.message_id)}
        >
          {cortar(p.content, 70) || etiqueta}
        </button>
      ))}
    </div>
  );
}
