import { afterEach, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';

const h = vi.hoisted(() => ({ buscar: vi.fn() }));
vi.mock('./buscar.js', async (original) => ({ ...(await original()), buscarMensajes: (...a) => h.buscar(...a) }));
const { BuscadorMensajes } = await import('./BuscadorMensajes.jsx');

const textos = {
  search_messages: 'Buscar mensajes',
  search_go: 'Buscar',
  search_empty: 'Sin resultados',
  search_all: 'Todos',
  cancel: 'Cancelar',
  chat_fallback: 'Chat',
};
const t = (k) => textos[k] ?? k;
afterEach(() => {
  cleanup();
  h.buscar.mockReset();
});

function abrir(props = {}) {
  const onJump = vi.fn();
  const onClose = vi.fn();
  render(
    <BuscadorMensajes
      s={{ userId: 'u' }}
      t={t}
      threads={[{ id: 'c1', name: 'Obra' }]}
      onJump={onJump}
      onClose={onClose}
      onError={vi.fn()}
      {...props}
    />,
  );
  return {
    onJump,
    onClose,
    campo: screen.getByRole('searchbox'),
    boton: screen.getByRole('button', { name: 'Buscar' }),
  };
}

test('a query of spaces keeps the button disabled, searches nothing and shows the empty text', () => {
  const { campo, boton } = abrir();
  expect(screen.queryByText('Sin resultados')).toBeNull();
  fireEvent.change(campo, { target: { value: '   ' } });
  expect(boton.disabled).toBe(true);
  fireEvent.submit(campo.form);
  expect(h.buscar).not.toHaveBeenCalled();
  expect(screen.getByText('Sin resultados')).toBeTruthy();
});

test('the mark follows the field without a new search; markup in a fragment is text; a hit jumps then closes', async () => {
  h.buscar.mockResolvedValue([
    {
      thread_id: 'c1',
      thread_name: '',
      fragmento: 'la <b>grúa</b> llega <img src=x onerror=alert(1)>',
      mensaje: { id: 'm1' },
    },
  ]);
  const { campo, onJump, onClose } = abrir({ threadId: 'c1' });
  fireEvent.change(campo, { target: { value: 'grúa' } });
  await act(async () => {
    fireEvent.submit(campo.form);
  });
  expect(h.buscar).toHaveBeenCalledWith({ userId: 'u' }, 'grúa', 'c1');
  const hit = screen.getByRole('button', { name: /Obra/ });
  expect(hit.querySelector('mark').textContent).toBe('grúa');
  expect(hit.querySelector('img')).toBeNull();
  expect(hit.querySelector('small').textContent).toBe('la <b>grúa</b> llega <img src=x onerror=alert(1)>');
  fireEvent.change(campo, { target: { value: 'LLEGA' } });
  expect(hit.querySelector('mark').textContent).toBe('llega');
  fireEvent.change(campo, { target: { value: 'otra' } });
  expect(hit.querySelector('mark')).toBeNull();
  expect(h.buscar).toHaveBeenCalledTimes(1);
  fireEvent.click(hit);
  expect(onJump).toHaveBeenCalledWith(expect.objectContaining({ thread_id: 'c1' }));
  expect(onClose).toHaveBeenCalled();
});

test.each([
  ['opened from the list: all chats', undefined, false, null],
  ['opened in a chat: that chat', 'c1', false, 'c1'],
  ['opened in a chat, switched to all', 'c1', true, null],
])('%s', async (_n, threadId, cambiar, esperado) => {
  h.buscar.mockResolvedValue([]);
  const { campo } = abrir({ threadId });
  const casilla = screen.getByRole('checkbox');
  expect(casilla.checked).toBe(!threadId);
  if (cambiar) fireEvent.click(casilla);
  fireEvent.change(campo, { target: { value: 'x' } });
  await act(async () => {
    fireEvent.submit(campo.form);
  });
  expect(h.buscar.mock.calls[0][2]).toBe(esperado);
});

test('a failed search keeps the previous hits and frees the button', async () => {
  const onError = vi.fn();
  h.buscar.mockResolvedValueOnce([{ thread_id: 'c1', thread_name: 'Obra', fragmento: 'uno', mensaje: { id: 'm1' } }]);
  h.buscar.mockRejectedValueOnce(new Error('boom'));
  const { campo, boton } = abrir({ onError });
  fireEvent.change(campo, { target: { value: 'uno' } });
  await act(async () => {
    fireEvent.submit(campo.form);
  });
  await act(async () => {
    fireEvent.submit(campo.form);
  });
  expect(onError).toHaveBeenCalledTimes(1);
  expect(screen.getByRole('button', { name: /Obra/ })).toBeTruthy();
  expect(boton.disabled).toBe(false);
});
