// The outbox's actions: its loop (at once, every 15 s, and when the browser is back online),
// queueing a text that could not leave, correcting or withdrawing it while it waits, and
// sending a refused text again. The queue itself lives in the offline cache (cache.js).
import { esErrorDeRed } from '../nucleo/backend.js';
import { cacheActual, cambiarEnCola, encolarEnvio, quitarDeCola, quitarRechazado, rechazarEnvio } from './cache.js';
import { vaciarBandeja } from './bandeja.js';
import { enviarMensaje } from './envio.js';
import { ahoraIso } from './texto.js';
import { intentar } from '../nucleo/fallos.js';

export const PERIODO_BANDEJA_MS = 15_000;

export function crearAccionesBandeja(base, lista) {
  const { toast, textos, setMensajes, agregarFila, avisarCola } = base;
  const { cargarLista, rechazadosDeCache, setOffline } = lista;
  const intentos = new Map();
  // Queue id → when it was queued: where a pending row sorts among the chat's rows.
  const horaPendiente = new Map();
  let corriendo = false;

  function iniciarBandeja(p) {
    let activo = true;
    const correr = async () => {
      if (!activo || corriendo || navigator.onLine === false) return;
      corriendo = true;
      const opciones = { intentos };
      let enviados = 0;
      try {
        // the next run tries again
        await intentar('pasada de la bandeja', async () => {
          const ok = await vaciarBandeja(
            [...cacheActual().queue],
            async (x) => {
              const fila = await enviarMensaje(p, x.threadId, x.content, x.reply, x.id);
              enviados += 1;
              agregarFila(x.threadId, fila);
            },
            retirar,
            (x) => {
              rechazarEnvio(x);
              rechazadosDeCache();
              setMensajes((ms) => ms.filter((m) => m.id !== x.id));
              toast(textos().textoChat('send_rejected'));
            },
            opciones,
          );
          if (!activo) return;
          if (ok) {
            // The list's own channel keeps it current; an idle pass reloads it only when
            // something went out or the list may have missed changes.
            const vieja = lista.listaVieja();
            setOffline(false);
            if (enviados || vieja) cargarLista(p);
          } else if (esErrorDeRed(opciones.error)) {
            setOffline(true);
          }
        });
      } finally {
        corriendo = false;
      }
    };
    correr();
    const intervalo = setInterval(correr, PERIODO_BANDEJA_MS);
    window.addEventListener('online', correr);
    return () => {
      activo = false;
      clearInterval(intervalo);
      window.removeEventListener('online', correr);
    };
  }

  // A text that could not leave: queued under its send id (callers tell the screens).
  function encolar(entrada) {
    horaPendiente.set(entrada.id, ahoraIso());
    encolarEnvio(entrada);
  }

  const enCola = (id) => cacheActual().queue.some((x) => x.id === id);

  // Left, or withdrawn before it left.
  function retirar(id) {
    quitarDeCola(id);
    horaPendiente.delete(id);
    avisarCola();
  }

  // Corrected while it waits: it keeps its id and its place.
  function corregir(id, texto) {
    cambiarEnCola(id, texto);
    avisarCola();
  }

  function reintentarRechazado(entrada) {
    quitarRechazado(entrada.id);
    encolar(entrada);
    rechazadosDeCache();
    avisarCola();
  }

  return { iniciarBandeja, encolar, enCola, retirar, corregir, reintentarRechazado, horaPendiente };
}
