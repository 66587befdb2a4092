// The outbox: texts written without a network leave one by one, in order.
import { esErrorDeRed } from '../nucleo/backend.js';
import { esComando } from './comandos.js';

const ESTADOS_PERMANENTES = new Set([400, 403, 404, 409, 422]);
const CODIGOS_PERMANENTES = new Set(['42501', '22P02', '23502', '23503', '23514', 'PGRST116']);
// 4xx answers that do mend themselves: an expired token, a timeout, throttling.
const ESTADOS_PASAJEROS = new Set([401, 408, 429]);
export const MAX_INTENTOS = 20;

export function esErrorPermanente(error) {
  if (error == null) return false;
  const status = Number(error.status);
  if (ESTADOS_PERMANENTES.has(status)) return true;
  if (status >= 400 && status < 500 && !ESTADOS_PASAJEROS.has(status)) return true;
  if (status >= 500) return false;
  const code = error.code == null ? '' : String(error.code);
  if (CODIGOS_PERMANENTES.has(code)) return true;
  // PostgreSQL data, integrity and access classes, and the REST layer's own
  // request errors, never succeed on a second try.
  return /^(22|23|42)[0-9A-Z]{3}$/.test(code) || /^PGRST[12]\d\d$/.test(code);
}

// One pass over the queue. Returns true when it reached the end. `opciones`
// may hold `intentos` (a Map kept between passes: transient failures per
// entry), `maxIntentos`, `alTerminar(entrada, resultado)` (called once the entry
// has been removed, refused or kept, with what `enviar` gave back or null), `seguir()` (asked
// before each entry: false stops the pass, keeping the rest), and receives `error`, the
// failure that stopped it.
export async function vaciarBandeja(cola, enviar, quitar, rechazar, opciones = {}) {
  const intentos = opciones.intentos ?? new Map();
  const max = opciones.maxIntentos ?? MAX_INTENTOS;
  opciones.error = null;
  for (const entrada of [...cola]) {
    if (opciones.seguir && !opciones.seguir()) return false;
    if (esComando(entrada.content)) {
      quitar(entrada.id);
      rechazar(entrada);
      continue;
    }
    const terminar = (resultado) => opciones.alTerminar?.(entrada, resultado);
    try {
      const resultado = await enviar(entrada);
      intentos.delete(entrada.id);
      quitar(entrada.id);
      terminar(resultado ?? null);
    } catch (error) {
      if (esErrorDeRed(error)) {
        opciones.error = error;
        terminar(null);
        return false;
      }
      if (!esErrorPermanente(error)) {
        const n = (intentos.get(entrada.id) ?? 0) + 1;
        if (n < max) {
          intentos.set(entrada.id, n);
          opciones.error = error;
          terminar(null);
          return false;
        }
      }
      intentos.delete(entrada.id);
      quitar(entrada.id);
      rechazar(entrada);
      terminar(null);
    }
  }
  return true;
}
