// The last guard of the page: a render failure anywhere in the frame shows a recovery screen
// instead of a blank window. Nothing is signed out or forgotten: the session stays in the
// credential store, the offline cache and its outbox on disk; reloading starts the frame
// again from them.
import LimiteError from '../nucleo/LimiteError.jsx';
import Icono from '../nucleo/Icono.jsx';
import { elegirIdioma, textosDe } from '../nucleo/textos.js';

export function PantallaRecuperacion({ alRecargar }) {
  const { textoComun } = textosDe(elegirIdioma());
  return (
    <main className="center recovery" role="alert">
      <Icono nombre="exclamation-circle" />
      <h2>{textoComun('recoveryTitle')}</h2>
      <p>{textoComun('recoveryBody')}</p>
      <button type="button" onClick={alRecargar}>
        {textoComun('recoveryReload')}
      </button>
    </main>
  );
}

export default function MarcoProtegido({ children }) {
  return (
    <LimiteError alternativa={(reintentar) => <PantallaRecuperacion alRecargar={reintentar} />}>{children}</LimiteError>
  );
}
