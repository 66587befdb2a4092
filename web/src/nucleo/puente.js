// The one module that knows the shell's bridge object. Everything else asks through here,
// so the page and its tests run the same way with or without the desktop shell.

function puente() {
  return typeof window !== 'undefined' ? window.puenteTolvek : undefined;
}

export function enEscritorio() {
  return typeof window !== 'undefined' && window.puenteTolvek != null;
}

// Rejects with the command's error word (a text) as the shell sends it.
export function invocarComando(nombre, args) {
  const p = puente();
  if (!p) return Promise.reject('sin_puente');
  try {
    return Promise.resolve(p.invocar(nombre, args ?? {}));
  } catch (e) {
    return Promise.reject(e);
  }
}

// A channel the shell can send messages into (download progress, events).
export function crearCanal(fn) {
  const p = puente();
  if (!p) throw new Error('sin_puente');
  return p.canal(fn);
}

// Listens to a shell event; resolves to a function that stops listening.
export async function escucharEvento(evento, fn) {
  const canal = crearCanal((mensaje) => fn(mensaje?.payload, mensaje));
  const id = await invocarComando('plugin:event|listen', { event: evento, handler: canal });
  return () => invocarComando('plugin:event|unlisten', { event: evento, eventId: id }).catch(() => {});
}
