import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { crearRegistro } from './registro.js';
import { Ranura } from './Ranura.jsx';
import { nucleoDePrueba } from '../pruebas/nucleo.jsx';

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
  expect(() => nucleoDePrueba(funciones)).toThrow(mensaje);
});

test('a component slot draws every contribution in registration order; an unknown name throws', () => {
  const pieza =
    (texto) =>
    ({ t }) => <i>{t(texto)}</i>;
  const n = nucleoDePrueba([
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
  const registro = crearRegistro([
    { id: 'uno', acciones: { doble: (ctx, x) => 2 * x } },
    {
      id: 'dos',
      estadoInicial: () => ({ n: 1 }),
      ranuras: (ctx) => ({ abrirNuevoChat: () => ctx.poner((s) => ({ n: ctx.acciones.uno.doble(s.n) })) }),
    },
  ]);
  const n = nucleoDePrueba(registro.funciones);
  n.registro.una('abrirNuevoChat')();
  n.registro.una('abrirNuevoChat')();
  expect(n.almacen.leer().funciones.dos).toEqual({ n: 4 });
});
