import { afterEach, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';

const h = vi.hoisted(() => ({ alternar: vi.fn(), reenviar: vi.fn() }));
vi.mock('./operaciones.js', async (original) => ({
  ...(await original()),
  alternarReaccion: (...a) => h.alternar(...a),
  reenviarMensaje: (...a) => h.reenviar(...a),
}));
const { ExtrasMensaje } = await import('./ExtrasMensaje.jsx');

const t = (k) => k;
const yo = { userId: 'yo' };
const fila = { id: 'm1', thread_id: 'c0', message_type: 'text', content: 'hola', metadata: null };
const chats = [
  { id: 'c0', name: 'Propio' },
  { id: 'c1', name: '<img src=x onerror=alert(1)>' },
  { id: 'c2', name: '' },
  { id: 'c3', name: 'Tres' },
];
afterEach(() => {
  cleanup();
  h.alternar.mockReset();
  h.reenviar.mockReset();
});

test.each([
  ['pending row', { metadata: { pending: true } }],
  ['system row', { message_type: 'system' }],
  ['task reactivation row', { message_type: 'taskReactivated' }],
  ['assistant row', { message_type: 'ai_ask_combined' }],
  ['synthetic task row', { id: 'synthetic_task_9', message_type: 'task' }],
])('no extras on a %s', (_n, cambio) => {
  const { container } = render(<ExtrasMensaje fila={{ ...fila, ...cambio }} perfil={yo} t={t} />);
  expect(container.innerHTML).toBe('');
});

test('chips: one per emoji in order of first appearance, counted, own outlined; a click toggles and refreshes', async () => {
  const reacciones = [
    { id: 1, message_id: 'm1', user_id: 'otro', emoji: '👍' },
    { id: 2, message_id: 'm1', user_id: 'yo', emoji: '❤️' },
    { id: 3, message_id: 'm1', user_id: 'yo', emoji: '👍' },
    { id: 4, message_id: 'mX', user_id: 'yo', emoji: '😂' },
  ];
  const onRefresh = vi.fn();
  h.alternar.mockResolvedValue();
  render(<ExtrasMensaje fila={fila} perfil={yo} t={t} reacciones={reacciones} onRefresh={onRefresh} />);
  const chips = [...document.querySelectorAll('.reaction-list button')];
  expect(chips.map((b) => [b.textContent, b.className, b.title])).toEqual([
    ['👍 2', 'mine', 'reaction_toggle'],
    ['❤️ 1', 'mine', 'reaction_toggle'],
  ]);
  await act(async () => {
    fireEvent.click(chips[0]);
  });
  expect(h.alternar).toHaveBeenCalledWith(yo, fila, '👍');
  expect(onRefresh).toHaveBeenCalled();
});

test('the custom reaction is sent as typed and capped at 16 UTF-16 units; a failure keeps the picker and the text', async () => {
  const onError = vi.fn();
  h.alternar.mockRejectedValue(new Error('reaction'));
  render(<ExtrasMensaje fila={fila} perfil={yo} t={t} onError={onError} />);
  fireEvent.click(screen.getByText('reaction_add'));
  const campo = screen.getByLabelText('reaction_other');
  expect(campo.maxLength).toBe(16);
  fireEvent.change(campo, { target: { value: ' 🚧 ' } });
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'reaction_other' }));
  });
  expect(h.alternar).toHaveBeenCalledWith(yo, fila, ' 🚧 ');
  expect(onError).toHaveBeenCalled();
  expect(screen.getByLabelText('reaction_other').value).toBe(' 🚧 ');
});

test('forward: own chat not offered, titles as text; second target fails, the repeat reuses the ids; disabled while running', async () => {
  let soltar;
  h.reenviar
    .mockResolvedValueOnce({})
    .mockRejectedValueOnce(new Error('forward'))
    .mockImplementation(
      () =>
        new Promise((r) => {
          soltar = r;
        }),
    );
  const onError = vi.fn();
  render(
    <ExtrasMensaje
      fila={fila}
      perfil={yo}
      t={t}
      usarDestinos={() => ({ chats, titulos: { c3: 'Título tres' } })}
      onError={onError}
    />,
  );
  fireEvent.click(screen.getByText('forward'));
  const etiquetas = [...document.querySelectorAll('.forward-picker label')].map((l) => l.textContent);
  expect(etiquetas).toEqual(['<img src=x onerror=alert(1)>', 'chat_fallback', 'Título tres']);
  expect(document.querySelector('.forward-picker img')).toBeNull();
  const casillas = screen.getAllByRole('checkbox');
  fireEvent.click(casillas[2]);
  fireEvent.click(casillas[0]);
  fireEvent.click(casillas[1]);
  const enviar = screen.getByRole('button', { name: 'forward_send' });
  await act(async () => {
    fireEvent.click(enviar);
  });
  expect(onError).toHaveBeenCalledTimes(1);
  const primera = h.reenviar.mock.calls.map((c) => [c[2].id, c[3]]);
  expect(primera.map((c) => c[0])).toEqual(['c3', 'c1']);
  await act(async () => {
    fireEvent.click(enviar);
  });
  expect(enviar.disabled).toBe(true);
  fireEvent.click(enviar);
  for (let i = 0; i < 3; i++)
    await act(async () => {
      soltar({});
    });
  const todas = h.reenviar.mock.calls.map((c) => [c[2].id, c[3]]);
  expect(todas.slice(2).map((c) => c[0])).toEqual(['c3', 'c1', 'c2']);
  expect(todas[2][1]).toBe(primera[0][1]);
  expect(todas[3][1]).toBe(primera[1][1]);
  expect(document.querySelector('.forward-picker')).toBeNull();
});
