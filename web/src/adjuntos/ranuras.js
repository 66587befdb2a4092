// What the attachments give the messaging core: the paperclip's handler, the loader's
// reconcile, the cloud button's listing and picker, and the view in every bubble.
import { createElement, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { conciliarAdjunto } from './adjuntos.js';
import { adjuntarElegido } from './elegir.js';
import { adjuntarDeNube, archivosSeleccionables } from './enlaces.js';
import SelectorNube, { claveArchivoNube } from './SelectorNube.jsx';
import VistaAdjunto from './VistaAdjunto.jsx';

const burbuja = Object.freeze({ VistaAdjunto });

// `n`: { perfil, chatAbierto, ponerFila, cargarLista, cargarConversacion, mostrarToast, textos }.
export function useRanurasAdjuntos(n) {
  const actual = useRef(n);
  actual.current = n;
  const [lista, setLista] = useState(null);
  const [ocupados, setOcupados] = useState(() => new Set());
  const chatId = n.chatAbierto?.id ?? null;
  useEffect(() => { setLista(null); }, [chatId]);

  const adjuntarArchivo = useCallback((archivo) => adjuntarElegido(archivo, actual.current), []);
  const abrirSelectorNube = useCallback((l) => setLista(Array.isArray(l) ? l : []), []);
  const elegir = useCallback(async (item) => {
    const { perfil, chatAbierto: chat, textos, mostrarToast, cargarConversacion } = actual.current;
    if (!perfil || !chat) return;
    const k = claveArchivoNube(item);
    setOcupados((o) => new Set(o).add(k));
    try {
      if (!(await adjuntarDeNube(perfil, chat, item))) return;
      setLista(null);
      cargarConversacion(chat);
    } catch {
      mostrarToast(textos.textoComun('errorUnexpected'));
    } finally {
      setOcupados((o) => { const x = new Set(o); x.delete(k); return x; });
    }
  }, []);

  const t = n.textos.textoChat;
  const selectorNube = lista
    ? createElement(SelectorNube, { lista, t, ocupados, onElegir: elegir, onCerrar: () => setLista(null) })
    : null;
  return useMemo(() => ({
    adjuntarArchivo,
    conciliarAdjunto,
    listarArchivosNube: archivosSeleccionables,
    abrirSelectorNube,
    selectorNube,
    burbuja,
  }), [adjuntarArchivo, abrirSelectorNube, selectorNube]);
}
