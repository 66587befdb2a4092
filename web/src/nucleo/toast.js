// The one message slot of the front end: no queue, no timer; the last text wins.
import { useSyncExternalStore } from 'react';

let texto = '';
const oyentes = new Set();

export function mostrarToast(nuevo) {
  const valor = nuevo == null ? '' : String(nuevo);
  if (valor === texto) return;
  texto = valor;
  for (const f of oyentes) f();
}

export function textoToast() {
  return texto;
}

function suscribir(f) {
  oyentes.add(f);
  return () => oyentes.delete(f);
}

export function useToast() {
  return useSyncExternalStore(suscribir, textoToast, textoToast);
}
