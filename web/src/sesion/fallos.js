import { ErrorPuente } from '../nucleo/backend.js';

const TEXTO_POR_CODIGO = {
  credenciales: 'errorPassword',
  sin_perfil: 'errorAccount',
  sin_red: 'errorOffline',
  servidor: 'errorUnexpected',
  sin_llavero: 'errorKeychain',
};

// The comun key shown on the sign-in screen when a session ends without the user signing out.
const TEXTO_POR_MOTIVO = {
  revocada: 'errorSessionEnded',
  otra_cuenta: 'errorOtherAccount',
  cerrada_fuera: 'errorSignedOutElsewhere',
  sin_perfil: 'errorAccount',
};

export function textoDeFinSesion(motivo) {
  return TEXTO_POR_MOTIVO[motivo] ?? 'errorSessionEnded';
}

// The comun key shown under the sign-in form for a failed sign-in.
export function textoDeFallo(fallo) {
  if (fallo instanceof ErrorPuente) return TEXTO_POR_CODIGO[fallo.codigo] ?? 'errorUnexpected';
  return 'errorUnexpected';
}
