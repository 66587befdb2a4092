// The program asks the page before it ends (its close button, or the system ending it): the
// page answers once its session work is in the credential store, so a renewal that rotated the
// refresh token is never lost with the process. The program does not wait for ever.
import { intentar } from './fallos.js';
import { escucharEvento, invocarComando } from './puente.js';
import { sesionQuieta } from './sesionGuardada.js';

let escuchando = null;

export function escucharCierre() {
  if (escuchando) return escuchando;
  escuchando = intentar(
    'escucha del cierre',
    escucharEvento('tolvek_cierre', async () => {
      await sesionQuieta();
      await intentar('aviso de cierre listo', invocarComando('tolvek_cierre_listo'));
    }),
  );
  return escuchando;
}

// Tests only.
export function _reiniciarCierre() {
  escuchando = null;
}
