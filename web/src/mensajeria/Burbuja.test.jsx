import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import Burbuja, { BurbujaRechazada } from './Burbuja.jsx';
import ModalConfirmacion from './ModalConfirmacion.jsx';
import { textosDe } from '../nucleo/textos.js';
import { mensajeriaDePrueba } from '../pruebas/mensajeria.jsx';

afterEach(cleanup);
const t = textosDe('en');
const yo = { userId: 'u1', displayName: 'Lucía' };
const base = {
  id: 'm1',
  thread_id: 'c1',
  sender_id: 'u1',
  sender_name: 'Lucía',
  message_type: 'text',
  content: 'hola',
  metadata: null,
  created_at: '2026-01-01T10:05:00Z',
};

// A feature that pins: its slice holds the pinned ids.
const fijar = {
  id: 'fijar',
  estadoInicial: () => ({ ids: [] }),
  ranuras: {
    fijarMensaje: async () => {},
    'burbuja.estaFijado': (e, fila) => e.funciones.fijar.ids.includes(fila.id),
  },
};

function botones(fila, { lecturas = {}, fijados = [], funciones = [fijar] } = {}) {
  const n = mensajeriaDePrueba(funciones);
  n.almacen.poner('conversacion', { lecturas });
  n.almacen.reemplazar('funciones', 'fijar', { ids: fijados });
  const { container } = render(<Burbuja fila={fila} perfil={yo} idioma="en" t={t} onAccion={() => {}} />, {
    wrapper: n.Envoltura,
  });
  return { container, n, nombres: () => [...container.querySelectorAll('.actions button')].map((b) => b.textContent) };
}

describe('actions per row kind', () => {
  test.each([
    ['own text', {}, ['Reply', 'Copy', 'Edit', 'Delete', 'Pin']],
    [
      'own image without a file',
      { message_type: 'image', content: 'plano' },
      ['Reply', 'Copy', 'Edit', 'Delete', 'Pin'],
    ],
    ['own row of another kind', { message_type: 'taskReactivated' }, ['Reply', 'Copy', 'Edit', 'Delete', 'Pin']],
    [
      'own image with a stored file',
      { message_type: 'image', metadata: { storage_file_id: 's1' } },
      ['Reply', 'Copy', 'Delete', 'Pin'],
    ],
    ['own pending text', { metadata: { pending: true } }, ['Reply', 'Copy', 'Edit', 'Delete', 'Pin']],
    ['own attachment', { metadata: { reference_id: 'r1', file_name: 'a.pdf' } }, ['Reply', 'Copy', 'Delete', 'Pin']],
    ['own upload in progress', { metadata: { uploading: true } }, ['Reply', 'Copy', 'Delete', 'Pin']],
    ['someone else’s text', { sender_id: 'u2' }, ['Reply', 'Copy', 'Pin']],
    ['task', { message_type: 'task', metadata: { task_id: 't' } }, ['Copy']],
    ['own system notice', { message_type: 'system' }, ['Reply', 'Copy', 'Pin']],
    ['assistant row', { message_type: 'ai_ask_combined', sender_id: 'ai' }, ['Reply', 'Copy', 'Pin']],
    ['synthetic task', { id: 'synthetic_task_9', message_type: 'task', metadata: { task_id: 9 } }, ['Copy']],
  ])('%s', (_n, cambios, esperado) => {
    expect(botones({ ...base, ...cambios }).nombres()).toEqual(esperado);
  });

  test('the pin action shows once pinning is present, and follows its slice', () => {
    expect(botones(base, { funciones: [] }).nombres()).toEqual(['Reply', 'Copy', 'Edit', 'Delete']);
    cleanup();
    const { n, nombres } = botones(base);
    expect(nombres()).toContain('Pin');
    act(() => n.almacen.reemplazar('funciones', 'fijar', { ids: ['m1'] }));
    expect(nombres()).toContain('Unpin');
  });
});

describe('bubble look', () => {
  test.each([
    [{ metadata: { action: 'celebrate' } }, 'bubble mine effect-celebrate'],
    [{ metadata: { action: 'up' }, sender_id: 'u2' }, 'bubble effect-up'],
    [{ metadata: { edited: true } }, 'bubble mine'],
  ])('%j → %s', (cambios, clases) => {
    const { container } = botones({ ...base, ...cambios });
    expect(container.querySelector('article').className).toBe(clases);
    expect(container.textContent).not.toMatch(/edit(ed|ado)/i);
  });

  test('reply quote, pending note and receipt', () => {
    const { container } = botones(
      { ...base, metadata: { reply_to: { content: 'antes' } } },
      { lecturas: { u2: '2026-01-01T10:06:00Z' } },
    );
    expect(container.querySelector('blockquote').textContent).toBe('antes');
    expect(container.querySelector('.seen').title).toBe('Seen');
    cleanup();
    const p = botones({ ...base, metadata: { pending: true } }).container;
    expect(p.querySelector('p').textContent).toBe('hola · Will send when you reconnect');
  });

  // Sender, quote, text (with the pending note), pieces, then the actions row with the time:
  // a system row and a pending row keep the order of any other bubble.
  test.each([
    [
      'text with a quote',
      { metadata: { reply_to: { content: 'antes' } } },
      ['b.sender', 'blockquote', 'p', 'div.actions'],
    ],
    [
      'system notice',
      { message_type: 'system', content: 'Lucía celebró 🎉', metadata: { action: 'celebrate' } },
      ['b.sender', 'p', 'div.actions'],
    ],
    ['pending text', { metadata: { pending: true } }, ['b.sender', 'p', 'div.actions']],
    [
      'synthetic task',
      { id: 'synthetic_task_9', sender_name: '', message_type: 'task', metadata: { task_id: 9 } },
      ['b.sender', 'p', 'div.actions'],
    ],
  ])('structure of a %s', (_n, cambios, partes) => {
    const { container } = botones({ ...base, ...cambios }, { funciones: [] });
    const art = container.querySelector('article');
    expect([...art.children].map((el) => el.tagName.toLowerCase() + (el.className ? '.' + el.className : ''))).toEqual(
      partes,
    );
    expect(art.querySelector('.actions time').textContent).toMatch(/\d\d:\d\d/);
  });

  test('text is shown as text, never as markup', () => {
    const { container } = botones({ ...base, content: '<img src=x onerror=alert(1)><b>x</b>' });
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('p').textContent).toBe('<img src=x onerror=alert(1)><b>x</b>');
  });
});

test('rejected bubble: copy and retry', () => {
  const reintentar = vi.fn();
  const { container } = render(
    <BurbujaRechazada
      entrada={{ id: 'q', threadId: 'c1', content: 'hola' }}
      t={t}
      onCopiar={() => {}}
      onReintentar={reintentar}
    />,
  );
  expect(container.querySelector('article').className).toBe('bubble mine rejected');
  fireEvent.click(screen.getByText('Retry'));
  expect(reintentar).toHaveBeenCalledWith({ id: 'q', threadId: 'c1', content: 'hola' });
});

test('edit dialog: blank text cannot be confirmed', () => {
  const confirmar = vi.fn();
  const dialogo = (value) => (
    <ModalConfirmacion
      title="Edit"
      value={value}
      edit
      onValue={() => {}}
      onConfirm={confirmar}
      onCancel={() => {}}
      confirm="Save"
      cancel="Cancel"
    />
  );
  const { rerender } = render(dialogo('   '));
  expect(screen.getByText('Save').disabled).toBe(true);
  expect(document.activeElement.tagName).toBe('TEXTAREA');
  rerender(dialogo('nuevo'));
  fireEvent.click(screen.getByText('Save'));
  expect(confirmar).toHaveBeenCalledTimes(1);
});
