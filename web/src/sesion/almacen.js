// Small page-storage helpers: a refused or full storage never breaks a caller.
import { intentar } from '../nucleo/fallos.js';
export function leer(clave) {
  try {
    return window.localStorage.getItem(clave);
  } catch {
    return null;
  }
}

export function escribir(clave, valor) {
  // the in-memory state stays valid
  intentar('escritura en el almacenamiento de la página', () => window.localStorage.setItem(clave, valor));
}

export function quitar(clave) {
  intentar('borrado en el almacenamiento de la página', () => window.localStorage.removeItem(clave));
}
