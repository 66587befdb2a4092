import { useCallback, useEffect, useState } from 'react';
import { enEscritorio, escucharEvento, invocarComando } from '../nucleo/puente.js';

// The model download as one recorder or player sees it. Every one of them follows the
// progress events; only the one whose download runs shows its bar.
export function useDescargaModelo() {
  const [progress, setProgress] = useState(0);
  const [downloading, setDownloading] = useState(false);
  useEffect(() => {
    if (!enEscritorio()) return undefined;
    let vivo = true;
    let quitar = null;
    escucharEvento('tolvek_modelo_avance', (p) => {
      if (vivo && p && Number(p.total) > 0) setProgress(Math.round((100 * Number(p.recibidos)) / Number(p.total)));
    }).then((q) => { if (vivo) quitar = q; else q(); }, () => {});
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
