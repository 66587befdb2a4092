// The conversation keeps working around a row that cannot be drawn: a quote of any shape is
// text, a failing bubble shows a plain stand-in, a failing feature piece leaves only its place.
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, expect, test, vi } from 'vitest';
import Conversacion from './Conversacion.jsx';
import { textosDe } from '../nucleo/textos.js';
import { mensajeriaDePrueba } from '../pruebas/mensajeria.jsx';

afterEach(cleanup);
const t = textosDe('en');
const yo = { userId: 'u1', displayName: 'Lucía' };
const chat = { id: 'c1', context_type: 'project', name: 'Obra', active: true };
const fila = (id, cambios = {}) => ({
  id,
  thread_id: 'c1',
  sender_id: 'u2',
  sender_name: 'Martín',
  message_type: 'text',
  content: 'texto ' + id,
  metadata: null,
  created_at: `2026-01-01T10:0${id.slice(1)}:00Z`,
  ...cambios,
});

// A feature whose bubble piece fails on the rows it marks.
const fragil = {
  id: 'fragil',
  estadoInicial: () => ({}),
  ranuras: {
    'burbuja.ExtrasMensaje': ({ fila: f }) => {
      if (f.metadata?.romper) throw new Error('pieza rota');
      return <small className="pieza">pieza de {f.id}</small>;
    },
  },
};

test('rows that cannot be drawn as sent leave the rest of the chat whole', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const filas = [
    fila('m1'),
    fila('m2', { metadata: { reply_to: { content: { texto: 'un objeto' } } } }),
    fila('m3', { metadata: { reply_to: { content: 42 } } }),
    fila('m4', { metadata: { romper: true } }),
    fila('m5', { sender_name: { nombre: 'no es texto' } }),
    fila('m6', { sender_id: 'u1', sender_name: 'Lucía' }),
  ];
  const n = mensajeriaDePrueba([fragil], { perfil: yo });
  n.almacen.poner('conversacion', { chatAbierto: chat, mensajes: filas, cargada: true });
  const { container } = render(<Conversacion t={t} perfil={yo} idioma="en" mostrarToast={() => {}} />, {
    wrapper: n.Envoltura,
  });
  const burbuja = (id) => container.querySelector('#message-' + id);
  expect([...container.querySelectorAll('.messages article')].map((a) => a.id)).toEqual(
    filas.map((f) => 'message-' + f.id),
  );
  expect(burbuja('m2').querySelector('blockquote').textContent).toBe('');
  expect(burbuja('m2').querySelector('p').textContent).toBe('texto m2');
  expect(burbuja('m3').querySelector('blockquote').textContent).toBe('42');
  expect(burbuja('m4').querySelector('p').textContent).toBe('texto m4');
  expect(burbuja('m4').querySelector('.pieza')).toBeNull();
  expect(burbuja('m4').querySelector('.actions')).toBeTruthy();
  expect(burbuja('m5').className).toBe('bubble unreadable');
  expect(burbuja('m5').textContent).toBe('This message cannot be shown.');
  for (const id of ['m1', 'm6']) expect(burbuja(id).querySelector('.pieza').textContent).toBe('pieza de ' + id);
  expect(burbuja('m6').className).toBe('bubble mine');
  expect(screen.getByRole('textbox')).toBeTruthy();
});

test('pressing Send leaves the caret in the message box', async () => {
  const n = mensajeriaDePrueba([], { perfil: yo });
  n.almacen.poner('conversacion', { chatAbierto: chat, mensajes: [fila('m1')], cargada: true });
  const { container } = render(<Conversacion t={t} perfil={yo} idioma="en" mostrarToast={() => {}} />, {
    wrapper: n.Envoltura,
  });
  const user = userEvent.setup();
  const caja = container.querySelector('form.composer textarea');
  await user.type(caja, 'hola');
  // pressed, not yet let go: where a press puts the focus
  await user.pointer({ keys: '[MouseLeft>]', target: container.querySelector('form.composer button.send') });
  expect(document.activeElement).toBe(caja);
});

test("the way back from a task's chat never shows the task's rows under the chat it returns to", async () => {
  const n = mensajeriaDePrueba([], { perfil: yo });
  const deTarea = { id: 't1', context_type: 'task', name: 'Tarea', active: true };
  n.almacen.poner('conversacion', {
    chatAbierto: deTarea,
    chatOrigen: chat,
    mensajes: [fila('m1', { thread_id: 't1' })],
    cargada: true,
  });
  render(<Conversacion t={t} perfil={yo} idioma="en" mostrarToast={() => {}} />, { wrapper: n.Envoltura });
  const mezclas = [];
  n.almacen.suscribir(() => {
    const c = n.almacen.leer().conversacion;
    if (c.chatAbierto?.id === 'c1' && c.mensajes.some((m) => m.thread_id === 't1')) mezclas.push(c.mensajes.length);
  });
  await userEvent.setup().click(screen.getByRole('button', { name: '← Obra' }));
  expect(n.m.chatAbierto.id).toBe('c1');
  expect(mezclas).toEqual([]);
});
