// The company of each required user: the messaging core's shared look-up.
export { empresasDeUsuarios } from '../mensajeria/lista.js';
