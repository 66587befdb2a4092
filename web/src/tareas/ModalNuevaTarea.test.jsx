import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';

const ops = vi.hoisted(() => ({ llamadas: [], respuesta: null }));
vi.mock('./tareas.js', async (original) => ({
  ...(await original()),
  crearTarea: (...a) => {
    ops.llamadas.push(['crearTarea', ...a.slice(2)]);
    return ops.respuesta ?? Promise.resolve('id');
  },
  crearTareaPorCorreo: (...a) => {
    ops.llamadas.push(['crearTareaPorCorreo', ...a.slice(2)]);
    return ops.respuesta ?? Promise.resolve({});
  },
}));
const { default: ModalNuevaTarea } = await import('./ModalNuevaTarea.jsx');

const t = {
  textoChat: (k) => ({ actionCreateTask: 'Crear tarea', save: 'Guardar', cancel: 'Cancelar' })[k] ?? k,
  textoComun: (k) => ({ email: 'Correo' })[k] ?? k,
  textoPlano: (k) =>
    ({
      taskName: 'Nombre de la tarea',
      taskByEmail: 'Asignar a alguien por correo',
      name: 'Nombre',
      people: 'Personas',
    })[k] ?? k,
};
const perfil = { userId: 'u1', displayName: 'Lucía' };
const personas = [
  { id: 'u2', name: 'Martín' },
  { id: 'u3', name: 'Sofía' },
];

afterEach(() => {
  cleanup();
  ops.llamadas = [];
  ops.respuesta = null;
});

function abrir(props = {}) {
  render(<ModalNuevaTarea perfil={perfil} chat={{ id: 'c' }} personas={personas} t={t} {...props} />);
  return {
    nombre: screen.getByLabelText('Nombre de la tarea'),
    guardar: screen.getByText('Guardar'),
  };
}

describe('the create-task dialog', () => {
  test("the user is the first choice even before the company's list holds them", () => {
    abrir();
    const select = screen.getByLabelText('Personas');
    expect(select.value).toBe('u1');
    expect([...select.options].map((o) => o.textContent)).toEqual(['Lucía', 'Martín', 'Sofía']);
  });

  test('save is disabled while a creation runs, so a double click makes one task', async () => {
    let fin;
    ops.respuesta = new Promise((r) => {
      fin = r;
    });
    const onCreada = vi.fn();
    const { nombre, guardar } = abrir({ onCreada });
    fireEvent.change(nombre, { target: { value: 'Pedir grúa' } });
    fireEvent.change(screen.getByLabelText('Personas'), { target: { value: 'u3' } });
    fireEvent.submit(guardar.closest('form'));
    fireEvent.submit(guardar.closest('form'));
    expect(guardar.disabled).toBe(true);
    expect(ops.llamadas).toEqual([['crearTarea', 'Pedir grúa', 'u3']]);
    await act(async () => {
      fin('id');
    });
    expect(onCreada).toHaveBeenCalledTimes(1);
    expect(guardar.disabled).toBe(false);
  });

  test('by e-mail: a failure keeps the fields, and the retry goes out under the same id', async () => {
    const onError = vi.fn();
    const { nombre } = abrir({ onError });
    fireEvent.change(nombre, { target: { value: 'Estudio de suelos' } });
    fireEvent.click(screen.getByLabelText('Asignar a alguien por correo'));
    expect(screen.queryByLabelText('Personas')).toBeNull();
    fireEvent.change(screen.getByLabelText('Nombre'), { target: { value: 'Ana' } });
    fireEvent.change(screen.getByLabelText('Correo'), { target: { value: 'ana@geo.example' } });
    ops.respuesta = Promise.reject(Object.assign(new Error('skiro-api'), { status: 503 }));
    await act(async () => {
      fireEvent.submit(nombre.closest('form'));
    });
    expect(onError).toHaveBeenCalledTimes(1);
    expect(screen.getByLabelText('Correo').value).toBe('ana@geo.example');
    ops.respuesta = null;
    await act(async () => {
      fireEvent.submit(nombre.closest('form'));
    });
    const [primera, segunda] = ops.llamadas;
    expect(primera.slice(0, 4)).toEqual(['crearTareaPorCorreo', 'Estudio de suelos', 'Ana', 'ana@geo.example']);
    expect(primera[4]).toMatch(/^[0-9a-f-]{36}$/);
    expect(segunda).toEqual(primera);
  });

  test('each opening has its own retry id', async () => {
    const ids = [];
    for (let i = 0; i < 2; i++) {
      const { nombre } = abrir();
      fireEvent.change(nombre, { target: { value: 'x' } });
      fireEvent.click(screen.getByLabelText('Asignar a alguien por correo'));
      fireEvent.change(screen.getByLabelText('Nombre'), { target: { value: 'Ana' } });
      fireEvent.change(screen.getByLabelText('Correo'), { target: { value: 'ana@geo.example' } });
      await act(async () => {
        fireEvent.submit(nombre.closest('form'));
      });
      ids.push(ops.llamadas.pop()[4]);
      cleanup();
    }
    expect(ids[0]).not.toBe(ids[1]);
  });
});
