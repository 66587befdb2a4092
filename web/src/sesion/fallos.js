import { ErrorPuente } from '../nucleo/backend.js';

const TEXTO_POR_CODIGO = {
  credenciales: 'errorPassword',
  sin_perfil: 'errorAccount',
  sin_red: 'errorOffline',
  servidor: 'errorUnexpected',
};

// The comun key shown under the sign-in form for a failed sign-in.
export function textoDeFallo(fallo) {
  if (fallo instanceof ErrorPuente) return TEXTO_POR_CODIGO[fallo.codigo] ?? 'errorUnexpected';
  return 'errorUnexpected';
}
