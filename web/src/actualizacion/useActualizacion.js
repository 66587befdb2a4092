import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { mostrarToast } from '../nucleo/toast.js';
import { invocarComando } from '../nucleo/puente.js';
import {
  INTERVALO_REVISION_MS,
  copiaReemplazable,
  decisionActualizacion,
  descargarEInstalar,
  revisarActualizacion,
  urlInstalador,
} from './actualizacion.js';

// The update state that Aplicacion owns; the checks run in useRevisionesActualizacion so
// that Aplicacion can declare the session restore before them.
export function useEstadoActualizacion() {
  const [actualizacionPendiente, setActualizacionPendiente] = useState(null);
  const [revisionHecha, setRevisionHecha] = useState(false);
  const [instalando, setInstalando] = useState(false);
  const [porcentaje, setPorcentaje] = useState(0);
  const [fallos, setFallos] = useState(0);
  const [reemplazable, setReemplazable] = useState(true);
  const [permitirLuego, setPermitirLuego] = useState(false);
  const [versionPospuesta, setVersionPospuesta] = useState('');
  const restaurarPermitido = useRef(false);

  return {
    actualizacionPendiente,
    setActualizacionPendiente,
    revisionHecha,
    setRevisionHecha,
    instalando,
    setInstalando,
    porcentaje,
    setPorcentaje,
    fallos,
    setFallos,
    reemplazable,
    setReemplazable,
    permitirLuego,
    setPermitirLuego,
    versionPospuesta,
    setVersionPospuesta,
    restaurarPermitido,
    decision: decisionActualizacion(permitirLuego, reemplazable, fallos),
    visible: actualizacionPendiente != null && actualizacionPendiente.version !== versionPospuesta,
  };
}

export function useRevisionesActualizacion(a) {
  const {
    setActualizacionPendiente,
    setRevisionHecha,
    setReemplazable,
    setPermitirLuego,
    setVersionPospuesta,
    restaurarPermitido,
  } = a;
  // Before the loading screen is drawn, not after: the whole start waits on this check.
  useLayoutEffect(() => {
    let vivo = true;
    (async () => {
      const desc = await revisarActualizacion();
      if (!vivo) return;
      const r = desc ? await copiaReemplazable() : null;
      if (!vivo) return;
      if (!desc) restaurarPermitido.current = true;
      // Committed with its effects at once: the session restore that waits on this answer
      // starts now, beside the loading screen's frame, not after it.
      flushSync(() => {
        if (desc) {
          setReemplazable(r);
          setActualizacionPendiente(desc);
        }
        setRevisionHecha(true);
      });
    })();
    const id = setInterval(async () => {
      const desc = await revisarActualizacion();
      if (!vivo || !desc) return;
      const r = await copiaReemplazable();
      if (!vivo) return;
      setReemplazable(r);
      setPermitirLuego(restaurarPermitido.current);
      setVersionPospuesta('');
      setActualizacionPendiente(desc);
    }, INTERVALO_REVISION_MS);
    return () => {
      vivo = false;
      clearInterval(id);
    };
  }, [
    setActualizacionPendiente,
    setRevisionHecha,
    setReemplazable,
    setPermitirLuego,
    setVersionPospuesta,
    restaurarPermitido,
  ]);
}

export function useAccionesActualizacion(a, textoComun) {
  const { actualizacionPendiente, setInstalando, setPorcentaje, setFallos, setVersionPospuesta } = a;
  const instalar = useCallback(async () => {
    setInstalando(true);
    try {
      await descargarEInstalar(actualizacionPendiente, setPorcentaje);
    } catch {
      setFallos((f) => f + 1);
      mostrarToast(textoComun('errorUpdate'));
      setInstalando(false);
    }
  }, [actualizacionPendiente, setInstalando, setPorcentaje, setFallos, textoComun]);

  const bajarInstalador = useCallback(async () => {
    try {
      await invocarComando('tolvek_abrir_enlace', { url: urlInstalador() });
    } catch {
      mostrarToast(textoComun('errorUnexpected'));
    }
  }, [textoComun]);

  const luego = useCallback(() => {
    setVersionPospuesta(actualizacionPendiente?.version ?? '');
  }, [actualizacionPendiente, setVersionPospuesta]);

  return { instalar, bajarInstalador, luego };
}
