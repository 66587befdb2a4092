import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { crearTablero } from './tablero.js';
import { Ranura } from './Ranura.jsx';
import { mensajeriaDePrueba } from '../pruebas/mensajeria.jsx';

afterEach(cleanup);

test.each([
  [
    'a misspelt slot name',
    [{ id: 'a', ranuras: { 'burbuja.ExtraMensaje': () => null } }],
    'ranura desconocida «burbuja.ExtraMensaje»',
  ],
  [
    'two features filling one operation',
    [
      { id: 'a', ranuras: { abrirNuevoChat: () => {} } },
      { id: 'b', ranuras: { abrirNuevoChat: () => {} } },
    ],
    'ranura «abrirNuevoChat» llenada por «a» y por «b»',
  ],
  ['a field outside the entry shape', [{ id: 'a', ranura: {} }], 'campo desconocido «ranura»'],
  ['the same id twice', [{ id: 'a' }, { id: 'a' }], 'registrada dos veces'],
  ['a slot that is not a function', [{ id: 'a', ranuras: { panelNuevo: 'x' } }], 'no es una función'],
])('%s is an error', (_n, funciones, mensaje) => {
  expect(() => mensajeriaDePrueba(funciones)).toThrow(mensaje);
});

test('a component slot draws every contribution in registration order; an unknown name throws', () => {
  const pieza =
    (texto) =>
    ({ t }) => <i>{t(texto)}</i>;
  const n = mensajeriaDePrueba([
    { id: 'b', ranuras: { superpuestos: pieza('segundo') } },
    { id: 'a', ranuras: { superpuestos: pieza('primero') } },
  ]);
  const { container } = render(<Ranura nombre="superpuestos" t={(x) => x.toUpperCase()} />, { wrapper: n.Envoltura });
  expect(container.textContent).toBe('SEGUNDOPRIMERO');
  // React reports the thrown render on the console as well; the throw is what counts here.
  const consola = vi.spyOn(console, 'error').mockImplementation(() => {});
  try {
    expect(() => render(<Ranura nombre="superpuesto" />, { wrapper: n.Envoltura })).toThrow(
      'ranura desconocida «superpuesto»',
    );
  } finally {
    consola.mockRestore();
  }
});

test("slots given as a function of the context reach the feature's own slice and the other features' actions", async () => {
  const tablero = crearTablero([
    { id: 'uno', acciones: { doble: (ctx, x) => 2 * x } },
    {
      id: 'dos',
      estadoInicial: () => ({ n: 1 }),
      ranuras: (ctx) => ({ abrirNuevoChat: () => ctx.poner((s) => ({ n: ctx.acciones.uno.doble(s.n) })) }),
    },
  ]);
  const n = mensajeriaDePrueba(tablero.funciones);
  n.tablero.una('abrirNuevoChat')();
  n.tablero.una('abrirNuevoChat')();
  expect(n.almacen.leer().funciones.dos).toEqual({ n: 4 });
});
