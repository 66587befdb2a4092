// The two palettes, chosen through data-tema on <html>.
import { intentar } from '../nucleo/fallos.js';
export const PALETAS = ['light-default', 'dark-default'];
const CLAVE_TEMA = 'tolvek_tema';

export function elegirPaleta() {
  let guardada;
  try {
    guardada = window.localStorage.getItem(CLAVE_TEMA);
  } catch {
    guardada = null;
  }
  if (PALETAS.includes(guardada)) return guardada;
  const oscuro = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
  return oscuro ? 'dark-default' : 'light-default';
}

export function aplicarPaleta(id) {
  document.documentElement.setAttribute('data-tema', id);
  // the palette still applies for this run
  intentar('paleta guardada', () => window.localStorage.setItem(CLAVE_TEMA, id));
}
