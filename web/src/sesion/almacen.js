// Small page-storage helpers: a refused or full storage never breaks a caller.
export function leer(clave) {
  try {
    return window.localStorage.getItem(clave);
  } catch {
    return null;
  }
}

export function escribir(clave, valor) {
  try {
    window.localStorage.setItem(clave, valor);
  } catch {
    // ignored: the in-memory state stays valid
  }
}

export function quitar(clave) {
  try {
    window.localStorage.removeItem(clave);
  } catch {
    // ignored
  }
}
