// The feature inside a core: pins and reactions belong to the open chat only.
import { afterEach, expect, test, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';

const h = vi.hoisted(() => ({ fijados: vi.fn(), reacciones: vi.fn(), fijar: vi.fn(), escuchar: vi.fn() }));
vi.mock('./operaciones.js', async (original) => ({
  ...(await original()),
  fijadosChat: (...a) => h.fijados(...a),
  reaccionesChat: (...a) => h.reacciones(...a),
  fijarMensaje: (...a) => h.fijar(...a),
  escucharReacciones: (...a) => h.escuchar(...a),
}));
const { default: extras } = await import('./ranuras.js');
const { conReacciones } = await import('./estado.js');
const { mensajeriaDePrueba } = await import('../pruebas/mensajeria.jsx');
const { Ranura } = await import('../mensajeria/Ranura.jsx');

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const chatA = { id: 'a', name: 'A', context_type: 'project' };
const chatB = { id: 'b', name: 'B', context_type: 'project' };

test('another chat opening empties the pins bar and the chips at once; a late pin reload of the old chat is dropped', async () => {
  const n = mensajeriaDePrueba([extras]);
  let finCanal = vi.fn();
  h.escuchar.mockImplementation(() => finCanal);
  n.almacen.poner('conversacion', { chatAbierto: chatA });
  n.tablero.cambiarChat(n.almacen, chatA);
  n.tablero.contexto('extras').poner({
    fijados: [{ message_id: 'm1', content: 'hola' }],
    ...conReacciones(null, [{ id: 1, message_id: 'm1', emoji: '👍', user_id: 'u' }]),
  });
  const { container } = render(<Ranura nombre="BarraFijados" t={(k) => k} />, { wrapper: n.Envoltura });
  expect(container.querySelectorAll('.pinned button')).toHaveLength(1);

  let soltar;
  h.fijar.mockResolvedValue();
  h.fijados.mockImplementation(
    () =>
      new Promise((r) => {
        soltar = r;
      }),
  );
  const pin = n.tablero.una('fijarMensaje')({ userId: 'u' }, { id: 'm2', thread_id: 'a' });
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
  expect(h.fijados).toHaveBeenCalledWith('a');
  act(() => {
    n.almacen.poner('conversacion', { chatAbierto: chatB });
    n.tablero.cambiarChat(n.almacen, chatB);
  });
  expect(finCanal).toHaveBeenCalled();
  expect(container.querySelectorAll('.pinned button')).toHaveLength(0);
  expect(n.almacen.leer().funciones.extras.porMensaje).toEqual({});
  await act(async () => {
    soltar([{ message_id: 'm2', content: 'viejo' }]);
    await pin;
  });
  expect(n.almacen.leer().funciones.extras.fijados).toEqual([]);
});

test("a reload keeps each unchanged message's reaction list, so only the bubbles concerned re-render", () => {
  const r = (id, m, emoji) => ({ id, message_id: m, emoji, user_id: 'u' });
  const antes = conReacciones(null, [r(1, 'm1', '👍'), r(2, 'm2', '❤️')]);
  const despues = conReacciones(antes, [r(1, 'm1', '👍'), r(2, 'm2', '❤️'), r(3, 'm2', '😂')]);
  expect(despues.porMensaje.m1).toBe(antes.porMensaje.m1);
  expect(despues.porMensaje.m2).not.toBe(antes.porMensaje.m2);
  expect(despues.porMensaje.m2.map((x) => x.emoji)).toEqual(['❤️', '😂']);
});
