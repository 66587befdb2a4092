import { expect, test } from 'vitest';
import { ErrorPuente } from '../nucleo/backend.js';
import { traducir } from '../nucleo/textos.js';
import { textoDeFallo, textoDeFinSesion } from './fallos.js';

test('the sign-in failure and session-end tables only name comun keys that exist', () => {
  const claves = [
    ...['credenciales', 'sin_perfil', 'sin_red', 'servidor', 'sin_llavero', 'otro'].map((c) =>
      textoDeFallo(new ErrorPuente(c)),
    ),
    textoDeFallo(new Error('credenciales')),
    ...['revocada', 'otra_cuenta', 'cerrada_fuera', 'sin_perfil', 'otro'].map(textoDeFinSesion),
  ];
  for (const clave of claves) expect(traducir('es', 'comun', clave)).not.toBe(clave);
});
