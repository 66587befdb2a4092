// The one module that knows the shell's bridge object. Everything else asks through here,
// so the page and its tests run the same way with or without the desktop shell.
import { ErrorPagina, codigoDe, intentar } from './fallos.js';

function puente() {
  return typeof window !== 'undefined' ? window.puenteTolvek : undefined;
}

export function enEscritorio() {
  return typeof window !== 'undefined' && window.puenteTolvek != null;
}

// The shell rejects with its error word (a text), or with the request's own failure.
const comoErrorPagina = (e) =>
  e instanceof ErrorPagina ? e : new ErrorPagina(codigoDe(e), typeof e === 'string' ? undefined : e);

// Rejects with an ErrorPagina whose `codigo` is the command's error word.
export function invocarComando(nombre, args) {
  const p = puente();
  if (!p) return Promise.reject(new ErrorPagina('sin_puente'));
  let respuesta;
  try {
    respuesta = Promise.resolve(p.invocar(nombre, args ?? {}));
  } catch (e) {
    respuesta = Promise.reject(e);
  }
  return respuesta.catch((e) => {
    throw comoErrorPagina(e);
  });
}

// A channel the shell can send messages into (download progress, events).
export function crearCanal(fn) {
  const p = puente();
  if (!p) throw new ErrorPagina('sin_puente');
  return p.canal(fn);
}

// Listens to a shell event; resolves to a function that stops listening.
export async function escucharEvento(evento, fn) {
  const canal = crearCanal((mensaje) => fn(mensaje?.payload, mensaje));
  const id = await invocarComando('plugin:event|listen', { event: evento, handler: canal });
  return () => intentar('fin de una escucha', invocarComando('plugin:event|unlisten', { event: evento, eventId: id }));
}
