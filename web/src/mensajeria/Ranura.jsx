// @ts-check
// How components reach the messaging store and the features' slots.
import { createContext, useContext } from 'react';
import { useSeleccion } from '../nucleo/almacen.js';
import LimiteError from '../nucleo/LimiteError.jsx';

const ContextoMensajeria = createContext(null);

export const ProveedorMensajeria = ContextoMensajeria.Provider;

// { almacen, tablero, m } of the messaging core around this component.
export function useContextoMensajeria() {
  const n = useContext(ContextoMensajeria);
  if (!n) throw new Error('useContextoMensajeria fuera de la mensajería');
  return n;
}

// A value of the store by selector: re-renders only when it changes.
export function useEstado(selector, igual) {
  return useSeleccion(useContextoMensajeria().almacen, selector, igual);
}

// A value of one feature's slice by selector.
export function useFuncion(id, selector, igual) {
  return useSeleccion(useContextoMensajeria().almacen, (e) => selector(e.funciones[id] ?? {}), igual);
}

// Draws every contribution to a "componente" slot, in registration order.
// An unknown name throws, so a misspelt slot is found at once. A contribution that fails to
// render leaves its place empty and takes nothing else down; it is tried again when the row
// or the chat it was drawn for changes.
export function Ranura({ nombre, ...props }) {
  const lista = useContextoMensajeria().tablero.todas(nombre);
  const clave = props.fila ?? props.chat;
  return lista.map(({ id, valor: Componente }) => (
    <LimiteError key={id} clave={clave}>
      <Componente {...props} />
    </LimiteError>
  ));
}
