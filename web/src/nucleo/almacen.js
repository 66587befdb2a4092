// @ts-check
// A small store split in slices. Components read it through selectors
// (useSeleccion), so a change re-renders only those whose selected value changed.
import { useCallback, useRef, useSyncExternalStore } from 'react';

export function crearAlmacen(inicial) {
  let estado = inicial;
  const oyentes = new Set();
  const avisar = () => {
    for (const o of [...oyentes]) o();
  };
  return {
    leer: () => estado,
    suscribir(fn) {
      oyentes.add(fn);
      return () => oyentes.delete(fn);
    },
    // Merges `cambio` (an object, or a function of the slice giving one) into a slice;
    // keys whose value is the same object leave the state untouched.
    poner(seccion, cambio) {
      const previa = estado[seccion];
      const parcial = typeof cambio === 'function' ? cambio(previa) : cambio;
      if (!parcial) return;
      let nueva = null;
      for (const [k, v] of Object.entries(parcial)) {
        if (previa && Object.is(previa[k], v)) continue;
        nueva ??= { ...previa };
        nueva[k] = v;
      }
      if (!nueva) return;
      estado = { ...estado, [seccion]: nueva };
      avisar();
    },
    // Replaces one entry of a slice that is a map of slices (the features' `extras`).
    reemplazar(seccion, clave, valor) {
      if (Object.is(estado[seccion]?.[clave], valor)) return;
      estado = { ...estado, [seccion]: { ...estado[seccion], [clave]: valor } };
      avisar();
    },
  };
}

// A setState-like setter for one key of one slice.
export function setterDe(almacen, seccion, clave) {
  return (v) => almacen.poner(seccion, (s) => ({ [clave]: typeof v === 'function' ? v(s[clave]) : v }));
}

export function igualSuperficial(a, b) {
  if (Object.is(a, b)) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && Object.is(a[k], b[k]));
}

// The selected value; the component re-renders only when it changes (by `igual`).
export function useSeleccion(almacen, selector, igual = Object.is) {
  const cache = useRef(null);
  const leer = () => {
    const estado = almacen.leer();
    const c = cache.current;
    if (c && c.estado === estado && c.selector === selector) return c.valor;
    const valor = selector(estado);
    if (c && igual(c.valor, valor)) {
      cache.current = { estado, selector, valor: c.valor };
      return c.valor;
    }
    cache.current = { estado, selector, valor };
    return valor;
  };
  const suscribir = useCallback((fn) => almacen.suscribir(fn), [almacen]);
  return useSyncExternalStore(suscribir, leer, leer);
}
