import { useCallback, useEffect, useState } from 'react';
import { enEscritorio, escucharEvento, invocarComando } from '../nucleo/puente.js';
import { intentar } from '../nucleo/fallos.js';

// The model download as one recorder or player sees it. Every one of them follows the
// progress events; only the one whose download runs shows its bar. Exported as
// usarDescargaModelo; inside, and where it is called, it goes by a use… name so that React's
// hooks rules check it.
function useDescargaModelo() {
  const [progress, setProgress] = useState(0);
  const [downloading, setDownloading] = useState(false);
  useEffect(() => {
    if (!enEscritorio()) return undefined;
    let vivo = true;
    let quitar = null;
    const escucha = escucharEvento('tolvek_modelo_avance', (p) => {
      if (vivo && p && Number(p.total) > 0) setProgress(Math.round((100 * Number(p.recibidos)) / Number(p.total)));
    }).then((q) => {
      if (vivo) quitar = q;
      else q();
    });
    intentar('escucha del avance de la descarga', escucha);
    return () => {
      vivo = false;
      quitar?.();
    };
  }, []);
  const bajar = useCallback(async () => {
    setDownloading(true);
    setProgress(0);
    try {
      await invocarComando('tolvek_modelo_bajar');
    } finally {
      setDownloading(false);
    }
  }, []);
  return { progress, downloading, bajar };
}

export { useDescargaModelo as usarDescargaModelo };
