import { useState } from 'react';
import { useFuncion, useContextoMensajeria } from '../mensajeria/Ranura.jsx';
import { adjuntarDeNube } from './enlaces.js';
import SelectorNube, { claveArchivoNube } from './SelectorNube.jsx';

// The picker inside the open conversation, shown while the feature's slice holds a list.
export default function SelectorNubeEnChat({ chat, perfil, t, onError }) {
  const lista = useFuncion('adjuntos', (s) => s.nube);
  const { tablero, m } = useContextoMensajeria();
  const [ocupados, setOcupados] = useState(() => new Set());
  if (!lista) return null;
  const ctx = tablero.contexto('adjuntos');
  const elegir = async (item) => {
    if (!perfil || !chat) return;
    const k = claveArchivoNube(item);
    setOcupados((o) => new Set(o).add(k));
    try {
      if (!(await adjuntarDeNube(perfil, chat, item))) return;
      ctx.poner({ nube: null });
      m.cargarConversacion(chat);
    } catch {
      onError?.();
    } finally {
      setOcupados((o) => {
        const x = new Set(o);
        x.delete(k);
        return x;
      });
    }
  };
  return (
    <SelectorNube
      key={chat?.id}
      lista={lista}
      t={t}
      ocupados={ocupados}
      onElegir={elegir}
      onCerrar={() => ctx.poner({ nube: null })}
    />
  );
}
