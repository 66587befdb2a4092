// @ts-check
import { clienteBackend } from './backend.js';

// A table's changes on a channel of its own, as a signal only (their content is not read): the
// handler reloads what it shows. Gives the function that leaves the channel.
/**
 * @param {string} nombre
 * @param {string} tabla
 * @param {string} filtro
 * @param {() => void} alCambiar
 */
export function escucharCambios(nombre, tabla, filtro, alCambiar) {
  const cliente = clienteBackend();
  const canal = cliente
    .channel(nombre)
    .on('postgres_changes', { event: '*', schema: 'public', table: tabla, filter: filtro }, () => alCambiar())
    .subscribe();
  return () => {
    cliente.removeChannel(canal);
  };
}
