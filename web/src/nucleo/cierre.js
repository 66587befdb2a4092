// The program asks the page before it ends (its close button, or the system ending it): the
// page answers once its session work is in the credential store, so a renewal that rotated the
// refresh token is never lost with the process, and once what else must outlive the page (a
// sign-out under way, texts on their way) has been put where the next start finds it. The
// program does not wait for ever: each such task keeps within its own bound.
import { intentar } from './fallos.js';
import { escucharEvento, invocarComando } from './puente.js';
import { sesionQuieta } from './sesionGuardada.js';

let escuchando = null;
let terminando = false;
const tareas = new Set();

// Whether the program was asked to end: its window is already off the screen, and what arrives
// now is not for a user who stepped away.
export function programaTerminando() {
  return terminando;
}

// `tarea()` runs when the program asks to end, beside the others; the page answers once every
// such task has settled and the session is quiet. Returns the unregister.
export function alCerrarPrograma(tarea) {
  const entrada = { tarea };
  tareas.add(entrada);
  return () => tareas.delete(entrada);
}

export async function prepararCierre() {
  await Promise.all([...tareas].map(({ tarea }) => intentar('tarea del cierre', tarea)));
  await sesionQuieta();
}

export function escucharCierre() {
  if (escuchando) return escuchando;
  escuchando = intentar(
    'escucha del cierre',
    escucharEvento('tolvek_cierre', async () => {
      terminando = true;
      await prepararCierre();
      await intentar('aviso de cierre listo', invocarComando('tolvek_cierre_listo'));
    }),
  );
  return escuchando;
}

// Tests only.
export function _reiniciarCierre() {
  escuchando = null;
  terminando = false;
  tareas.clear();
}
