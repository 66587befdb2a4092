// The composer's cloud button: the list of one user's cloud files never opens in the window
// of the next user.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import Compositor from './Compositor.jsx';
import { mensajeriaDePrueba } from '../pruebas/mensajeria.jsx';
import { textosDe } from '../nucleo/textos.js';

afterEach(cleanup);

const lucia = { userId: 'u1', displayName: 'Lucía', institutionId: 'i1' };
const martin = { userId: 'u2', displayName: 'Martín', institutionId: 'i1' };
const chat = { id: 'c1', name: 'Ventas', context_type: 'project' };

test.each([
  ['answers', (x) => x.ok([{ provider: 'google_drive', id: 'f1', file_name: 'Sueldos de Lucía.xlsx' }])],
  ['fails', (x) => x.mal(new Error('503'))],
])('her cloud list %s after Martín signed in: no picker and no word in his window', async (_c, acabar) => {
  const lista = {};
  const abiertas = [];
  const errores = [];
  const nube = {
    id: 'nube',
    ranuras: {
      listarArchivosNube: () => new Promise((ok, mal) => Object.assign(lista, { ok, mal })),
      abrirSelectorNube: (x) => abiertas.push(x),
    },
  };
  const t = textosDe('es');
  const n = mensajeriaDePrueba([nube], { perfil: lucia, textos: t });
  render(<Compositor t={t} chat={chat} perfil={lucia} onError={(x) => errores.push(x)} />, {
    wrapper: n.Envoltura,
  });
  fireEvent.click(screen.getByRole('button', { name: t.textoChat('labelFromSkiro') }));
  act(() => {
    n.m.vaciar();
    n.almacen.poner('sesion', { perfil: null });
    n.almacen.poner('sesion', { perfil: martin });
  });
  await act(async () => {
    acabar(lista);
  });
  expect(abiertas).toEqual([]);
  expect(errores).toEqual([]);
  expect(n.m.nubeOcupada).toBe(false);
});
