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
  // The running loop's pass, for a retry the user asked for.
  let pasarAhora = null;
  // The entry on its way to the backend right now, and how its trip ended (the stored row,
  // or null when it stayed queued or was refused): an edit or a deletion of it waits for that.
  let enCamino = null;
  const terminarEnCamino = (id, fila) => {
    if (!enCamino || (id !== undefined && enCamino.id !== id)) return;
    enCamino.terminar(fila);
    enCamino = null;
  };

  function iniciarBandeja(p) {
    let activo = true;
    const correr = async () => {
      if (!activo || corriendo || navigator.onLine === false) return;
      corriendo = true;
      const opciones = {
        intentos,
        alTerminar: (x, fila) => terminarEnCamino(x.id, fila),
        // The loop stopped (its user left the window): the rest waits in that user's outbox.
        seguir: () => activo,
      };
      let enviados = 0;
      try {
        // the next run tries again
        await intentar('pasada de la bandeja', async () => {
          const ok = await vaciarBandeja(
            [...cacheActual().queue],
            async (x) => {
              // As it stands now: corrected or withdrawn while earlier texts went out.
              const actual = cacheActual().queue.find((q) => q.id === x.id);
              if (!actual) return null;
              let terminar;
              enCamino = {
                id: x.id,
                hecho: new Promise((r) => {
                  terminar = r;
                }),
                terminar,
              };
              let fila;
              try {
                fila = await enviarMensaje(p, actual.threadId, actual.content, actual.reply, actual.id);
              } catch (error) {
                // Ended after its user left the window: it stays queued in its place for that
                // user's next sign-in, which hears the verdict under its own session.
                if (!activo) throw new Error('usuario-salio', { cause: error });
                throw error;
              }
              enviados += 1;
              if (activo) agregarFila(actual.threadId, fila);
              return fila;
            },
            // The entry belongs to the loop's user, even when another has signed in since.
            (id) => retirar(id, p.userId),
            (x) => {
              rechazarEnvio(x, p.userId);
              if (!activo) return;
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
            // The profile of now: a company switch since the loop began changes the list.
            if (enviados || vieja) cargarLista();
          } else if (esErrorDeRed(opciones.error)) {
            setOffline(true);
          }
        });
      } finally {
        terminarEnCamino(undefined, null);
        corriendo = false;
      }
    };
    correr();
    pasarAhora = correr;
    const intervalo = setInterval(correr, PERIODO_BANDEJA_MS);
    window.addEventListener('online', correr);
    return () => {
      activo = false;
      if (pasarAhora === correr) pasarAhora = null;
      clearInterval(intervalo);
      window.removeEventListener('online', correr);
    };
  }

  // A text that could not leave: queued under its send id (callers tell the screens), in the
  // outbox of `de`, the user who sent it (the signed-in one unless told).
  function encolar(entrada, de) {
    horaPendiente.set(entrada.id, ahoraIso());
    encolarEnvio(entrada, de);
  }

  const enCola = (id) => cacheActual().queue.some((x) => x.id === id);
  const rechazado = (id) => cacheActual().rejected.some((x) => x.id === id);
  // While the entry is on its way: a promise of the stored row (null: it did not get stored).
  const esperarEnvio = (id) => (enCamino?.id === id ? enCamino.hecho : null);

  // Left, or withdrawn before it left.
  function retirar(id, de) {
    quitarDeCola(id, de);
    horaPendiente.delete(id);
    avisarCola();
  }

  // Corrected while it waits: it keeps its id and its place.
  function corregir(id, texto) {
    cambiarEnCola(id, texto);
    avisarCola();
  }

  // Sent again at once: the user is waiting for it.
  function reintentarRechazado(entrada) {
    quitarRechazado(entrada.id);
    encolar(entrada);
    rechazadosDeCache();
    avisarCola();
    pasarAhora?.();
  }

  return {
    iniciarBandeja,
    encolar,
    enCola,
    rechazado,
    esperarEnvio,
    retirar,
    corregir,
    reintentarRechazado,
    horaPendiente,
  };
}
