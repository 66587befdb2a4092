// @ts-check
// The features plugged into the messaging core, in the order of their hooks (loads, chat
// changes, the send pipeline) and of their contributions inside a shared slot. A feature
// folder not listed here is not part of the page.
import adjuntos from './adjuntos/ranuras.js';
import busqueda from './busqueda/ranuras.js';
import extras from './extras/ranuras.js';
import grupos from './grupos/ranuras.js';
import tareas from './tareas/ranuras.js';
import voz from './voz/ranuras.js';
import whatsapp from './whatsapp/ranuras.js';

/** @type {import('./mensajeria/tablero.js').EntradaFuncion[]} */
export default [adjuntos, busqueda, extras, grupos, tareas, voz, whatsapp];
