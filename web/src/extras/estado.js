// The feature's slice: the open chat's pins and reactions. Reactions are also kept per message,
// each message's list keeping its identity while unchanged, so a bubble re-renders only when
// its own reactions change.
const VACIA = Object.freeze([]);

export const estadoInicial = () => ({ fijados: VACIA, reacciones: VACIA, porMensaje: {} });

function igualesFilas(a, b) {
  if (!a || a.length !== b.length) return false;
  return a.every((x, i) => x.id === b[i].id && x.emoji === b[i].emoji && x.user_id === b[i].user_id);
}

export function conReacciones(previo, filas) {
  const grupos = {};
  for (const r of filas) (grupos[r.message_id] ??= []).push(r);
  const antes = previo?.porMensaje ?? {};
  const porMensaje = {};
  for (const [id, lista] of Object.entries(grupos)) porMensaje[id] = igualesFilas(antes[id], lista) ? antes[id] : lista;
  return { reacciones: filas, porMensaje };
}

export const reaccionesDe = (id) => (s) => s.porMensaje?.[id] ?? VACIA;
