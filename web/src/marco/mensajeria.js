// The messaging feature's hook as Aplicacion mounts it. While no messaging is built this is
// the empty one; the messaging feature points this export at its own hook (same contract,
// see huecoMensajeria.js), so the shell's tests can stand in for it by mocking this module.
export { useMensajeriaVacia as useMensajeria } from './huecoMensajeria.js';
