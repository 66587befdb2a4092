// How components reach the messaging store and the features' slots.
import { createContext, useContext } from 'react';
import { useSeleccion } from '../nucleo/almacen.js';
import LimiteError from '../nucleo/LimiteError.jsx';

const ContextoNucleo = createContext(null);

export const ProveedorNucleo = ContextoNucleo.Provider;

// { almacen, registro, m } of the messaging core around this component.
export function useNucleo() {
  const n = useContext(ContextoNucleo);
  if (!n) throw new Error('useNucleo fuera de la mensajería');
  return n;
}

// A value of the store by selector: re-renders only when it changes.
export function useEstado(selector, igual) {
  return useSeleccion(useNucleo().almacen, selector, igual);
}

// A value of one feature's slice by selector.
export function useFuncion(id, selector, igual) {
  return useSeleccion(useNucleo().almacen, (e) => selector(e.funciones[id] ?? {}), igual);
}

// Draws every contribution to a "componente" slot, in registration order.
// An unknown name throws, so a misspelt slot is found at once. A contribution that fails to
// render leaves its place empty and takes nothing else down; it is tried again when the row
// or the chat it was drawn for changes.
export function Ranura({ nombre, ...props }) {
  const lista = useNucleo().registro.todas(nombre);
  const clave = props.fila ?? props.chat;
  return lista.map(({ id, valor: Componente }) => (
    <LimiteError key={id} clave={clave}>
      <Componente {...props} />
    </LimiteError>
  ));
}
