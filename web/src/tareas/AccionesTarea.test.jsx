import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import textos from './textos.js';

const accion = vi.hoisted(() => ({ pendiente: null, llamadas: [] }));
vi.mock('./tareas.js', async (original) => ({
  ...(await original()),
  accionTarea: (...args) => {
    accion.llamadas.push(args.slice(3));
    return accion.pendiente ?? Promise.resolve();
  },
}));
const { default: AccionesTarea } = await import('./AccionesTarea.jsx');

const t = (k) => ({ ...textos.es.chat, save: 'Guardar', cancel: 'Cancelar' })[k] ?? k;
const CREA = 'u-crea';
const RESP = 'u-resp';
const tarea = (status, extra = {}) => ({
  id: 't1',
  name: 'Cerrar presupuesto',
  status,
  user_id: CREA,
  user_responsability_id: RESP,
  ...extra,
});

afterEach(() => {
  cleanup();
  accion.pendiente = null;
  accion.llamadas = [];
});

function tarjeta(tareaCard, userId, props = {}) {
  render(<AccionesTarea tarea={tareaCard} perfil={{ userId }} chat={{ id: 'c' }} t={t} {...props} />);
  const caja = document.querySelector('.task-actions');
  return {
    estado: caja.querySelector('small').textContent,
    botones: within(caja)
      .getAllByRole('button')
      .map((b) => b.textContent),
  };
}

describe('what the card offers', () => {
  const roles = {
    creator: [CREA, {}],
    responsible: [RESP, {}],
    both: [CREA, { user_responsability_id: CREA }],
    neither: ['u-otro', {}],
  };
  test.each([
    ['pending', 'creator', 'Pendiente', ['Terminar', 'Abandonar']],
    ['pending', 'responsible', 'Pendiente', ['Iniciar', 'Terminar', 'Abandonar']],
    ['pending', 'both', 'Pendiente', ['Iniciar', 'Terminar', 'Abandonar']],
    ['working', 'creator', 'En curso', ['Terminar', 'Abandonar']],
    ['working', 'responsible', 'En curso', ['Pausar', 'Terminar', 'Abandonar']],
    ['working', 'both', 'En curso', ['Pausar', 'Terminar', 'Abandonar']],
    ['waiting_approval', 'creator', 'Esperando aprobación', ['Aprobar', 'Rechazar']],
    ['waiting_approval', 'responsible', 'Esperando aprobación', ['Cancelar aprobación']],
    ['waiting_approval', 'both', 'Esperando aprobación', ['Aprobar', 'Rechazar', 'Cancelar aprobación']],
    ['finalized', 'creator', 'Terminada', ['Reactivar']],
    ['abandoned', 'responsible', 'Abandonada', ['Reactivar']],
    ['finalized', 'both', 'Terminada', ['Reactivar']],
    ['on_hold', 'creator', 'Estado desconocido', ['Terminar', 'Abandonar']],
    ['on_hold', 'responsible', 'Estado desconocido', ['Terminar', 'Abandonar']],
    ['working', 'neither', 'En curso', []],
    ['waiting_approval', 'neither', 'Esperando aprobación', []],
  ])('%s, %s', (status, rol, texto, acciones) => {
    const [userId, extra] = roles[rol];
    const { estado, botones } = tarjeta(tarea(status, extra), userId);
    expect(estado).toBe(texto);
    expect(botones).toEqual(['Chat de tarea', ...acciones]);
    const pista = document.querySelector('.task-hint');
    expect(Boolean(pista)).toBe(status === 'waiting_approval' && rol !== 'neither');
  });

  test('a task for someone outside the platform: its creator may finish or abandon, never start', () => {
    expect(tarjeta(tarea('pending', { user_responsability_id: null }), CREA).botones).toEqual([
      'Chat de tarea',
      'Terminar',
      'Abandonar',
    ]);
  });
});

describe('running actions', () => {
  test('every action button is disabled while one runs; the task chat stays open to all', async () => {
    let terminar;
    accion.pendiente = new Promise((r) => {
      terminar = r;
    });
    const onChange = vi.fn();
    tarjeta(tarea('pending'), RESP, { onChange });
    fireEvent.click(screen.getByText('Iniciar'));
    expect(accion.llamadas).toEqual([['start', '']]);
    for (const b of ['Iniciar', 'Terminar', 'Abandonar']) expect(screen.getByText(b).disabled).toBe(true);
    expect(screen.getByText('Chat de tarea').disabled).toBe(false);
    await act(async () => {
      terminar();
    });
    expect(screen.getByText('Iniciar').disabled).toBe(false);
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  test('the note dialog: starts empty, save waits for a non-blank note, a failure keeps it open with the note', async () => {
    const onError = vi.fn();
    const onChange = vi.fn();
    tarjeta(tarea('waiting_approval'), CREA, { onError, onChange });
    fireEvent.click(screen.getByText('Rechazar'));
    const dialogo = screen.getByRole('dialog', { name: 'Motivo del rechazo' });
    const nota = within(dialogo).getByRole('textbox');
    const guardar = within(dialogo).getByText('Guardar');
    expect(nota.value).toBe('');
    expect(document.activeElement).toBe(nota);
    expect(guardar.disabled).toBe(true);
    fireEvent.change(nota, { target: { value: '   ' } });
    expect(guardar.disabled).toBe(true);
    fireEvent.change(nota, { target: { value: 'Faltan cotizaciones' } });
    accion.pendiente = Promise.reject(new TypeError('Failed to fetch'));
    await act(async () => {
      fireEvent.click(guardar);
    });
    expect(accion.llamadas).toEqual([['reject', 'Faltan cotizaciones']]);
    expect(onError).toHaveBeenCalledTimes(1);
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog').querySelector('textarea').value).toBe('Faltan cotizaciones');
    accion.pendiente = null;
    await act(async () => {
      fireEvent.click(within(screen.getByRole('dialog')).getByText('Guardar'));
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  test.each([['state'], ['permission']])(
    'a stale card ("%s": the task changed since it was drawn) reloads after its error, keeping the note',
    async (palabra) => {
      const onError = vi.fn();
      const onChange = vi.fn();
      tarjeta(tarea('working'), RESP, { onError, onChange });
      fireEvent.click(screen.getByText('Terminar'));
      fireEvent.change(screen.getByRole('textbox'), { target: { value: 'Listo' } });
      accion.pendiente = Promise.reject(new Error(palabra));
      await act(async () => {
        fireEvent.click(within(screen.getByRole('dialog')).getByText('Guardar'));
      });
      expect(onError).toHaveBeenCalledTimes(1);
      expect(onChange).toHaveBeenCalledTimes(1);
      expect(screen.getByRole('textbox').value).toBe('Listo');
    },
  );

  test("the note's save waits while its action runs; Enter in the note saves", async () => {
    let fin;
    accion.pendiente = new Promise((r) => {
      fin = r;
    });
    tarjeta(tarea('working'), RESP);
    fireEvent.click(screen.getByText('Terminar'));
    const nota = screen.getByRole('textbox');
    fireEvent.change(nota, { target: { value: 'Listo' } });
    fireEvent.keyDown(nota, { key: 'Enter' });
    expect(accion.llamadas).toEqual([['finalize', 'Listo']]);
    expect(within(screen.getByRole('dialog')).getByText('Guardar').disabled).toBe(true);
    fireEvent.keyDown(nota, { key: 'Enter' });
    expect(accion.llamadas).toHaveLength(1);
    await act(async () => {
      fin();
    });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  test('cancel drops the note; the next opening starts empty', () => {
    tarjeta(tarea('working'), RESP);
    fireEvent.click(screen.getByText('Terminar'));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'a medias' } });
    fireEvent.click(screen.getByText('Cancelar'));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByText('Abandonar'));
    expect(screen.getByRole('dialog', { name: 'Comentario para abandonar' }).querySelector('textarea').value).toBe('');
    expect(accion.llamadas).toEqual([]);
  });
});
