// Tasks plugged into a messaging core: synthetic rows, the card's lookup in the slice,
// the way into a task chat and back, My tasks. The data operations are canned here.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';

const d = vi.hoisted(() => ({ chatDeTarea: null, misTareas: null }));
vi.mock('./tareas.js', async (original) => ({
  ...(await original()),
  chatDeTarea: (...a) => d.chatDeTarea(...a),
  misTareas: (...a) => d.misTareas(...a),
  tareasDeChat: async () => [],
}));
const { default: entrada } = await import('./ranuras.js');
const { mensajeriaDePrueba } = await import('../pruebas/mensajeria.jsx');
const { Ranura } = await import('../mensajeria/Ranura.jsx');
const { textosDe } = await import('../nucleo/textos.js');

const perfil = { userId: 'u1', displayName: 'Lucía', institutionId: 'i1' };
const obra = { id: 'c-obra', name: 'Obra', context_type: 'project' };
const tarea = (id, extra = {}) => ({
  id,
  name: 'Tarea ' + id,
  status: 'pending',
  user_id: 'u1',
  user_responsability_id: 'u2',
  thread_id: obra.id,
  created_at: `2026-01-0${id.length}T00:00:00Z`,
  ...extra,
});
const mensaje = (id, tipo, taskId) => ({
  id,
  thread_id: obra.id,
  message_type: tipo,
  content: id,
  metadata: taskId ? { task_id: taskId } : null,
  created_at: '2026-01-05T00:00:00Z',
});

let toasts;
function montar() {
  toasts = [];
  const n = mensajeriaDePrueba([entrada], { perfil, textos: textosDe('es'), mostrarToast: (x) => toasts.push(x) });
  return { ...n, ctx: n.tablero.contexto('tareas') };
}

afterEach(() => cleanup());

describe('synthetic task rows', () => {
  test('a task row stands for its task; a system message about it does not; unchanged input gives the same rows', () => {
    const { almacen, tablero, ctx } = montar();
    ctx.poner({ tareas: [tarea('a'), tarea('bb'), tarea('ccc')] });
    almacen.poner('conversacion', {
      chatAbierto: obra,
      mensajes: [mensaje('m1', 'task', 'a'), mensaje('m2', 'system', 'bb'), mensaje('m3', 'text')],
    });
    const filasDelChat = tablero.una('filasDelChat');
    const filas = filasDelChat(almacen.leer(), obra);
    expect(filas.map((f) => f.id)).toEqual(['synthetic_task_bb', 'synthetic_task_ccc']);
    expect(filas[0]).toMatchObject({
      thread_id: obra.id,
      sender_id: 'u1',
      sender_name: '',
      message_type: 'task',
      content: 'Tarea bb',
      metadata: { task_id: 'bb' },
    });
    almacen.poner('conversacion', { escribiendo: 'Ana' });
    expect(filasDelChat(almacen.leer(), obra)).toBe(filas);
    almacen.poner('conversacion', {
      mensajes: [...almacen.leer().conversacion.mensajes, mensaje('m4', 'task', 'ccc')],
    });
    expect(filasDelChat(almacen.leer(), obra).map((f) => f.id)).toEqual(['synthetic_task_bb']);
  });
});

describe('the card under a task row', () => {
  function Burbujas({ filas }) {
    return filas.map((f) => (
      <Ranura
        key={f.id}
        nombre="burbuja.AccionesTarea"
        fila={f}
        perfil={perfil}
        chat={obra}
        t={(k) => k}
        onError={() => {}}
      />
    ));
  }

  test("drawn only for a task of the open chat's list, and redrawn when that task changes", () => {
    const { Envoltura, ctx } = montar();
    ctx.poner({ tareas: [tarea('a')] });
    render(<Burbujas filas={[mensaje('x', 'task', 'a'), mensaje('y', 'task', 'otra')]} />, { wrapper: Envoltura });
    expect(document.querySelectorAll('.task-actions')).toHaveLength(1);
    expect(document.querySelector('.task-status').textContent).toBe('task_status_pending');
    act(() => ctx.poner({ tareas: [tarea('a', { status: 'working' })] }));
    expect(document.querySelector('.task-status').textContent).toBe('task_status_working');
  });
});

describe('into a task chat and back', () => {
  const chatTarea = { id: 'c-tarea', name: 'Tarea a', context_type: 'task' };

  test.each([
    ['with an origin', obra, obra],
    ['without one, a way back left from before is dropped', undefined, null],
  ])('%s', async (_caso, origen, vuelta) => {
    const { m, ctx } = montar();
    d.chatDeTarea = vi.fn(async () => chatTarea);
    m.setChatOrigen({ id: 'c-vieja', name: 'Vieja' });
    await ctx.acciones.tareas.abrirChatDeTarea(tarea('a'), origen);
    expect(d.chatDeTarea).toHaveBeenCalledWith(perfil, tarea('a'));
    expect(m.chatAbierto).toBe(chatTarea);
    expect(m.chatOrigen).toEqual(vuelta);
  });

  test('a task chat that cannot be found or made changes nothing', async () => {
    const { m, ctx } = montar();
    d.chatDeTarea = async () => {
      throw new Error('unknown-user');
    };
    m.setChatAbierto(obra);
    await expect(ctx.acciones.tareas.abrirChatDeTarea(tarea('a'), obra)).rejects.toThrow('unknown-user');
    expect(m.chatAbierto).toBe(obra);
    expect(m.chatOrigen).toBeNull();
  });
});

describe('My tasks', () => {
  const ver = (n) => render(<Ranura nombre="superpuestos" t={textosDe('es').textoChat} />, { wrapper: n.Envoltura });

  test('loads, then opens; a task leads to its chat with the chat it came from as the way back', async () => {
    const n = montar();
    n.almacen.poner('lista', { chats: [{ id: 'c-otro' }, obra] });
    d.misTareas = async () => [tarea('a'), tarea('bb', { thread_id: 'c-archivado' })];
    d.chatDeTarea = async (p, t) => ({ id: 'chat-' + t.id, context_type: 'task', name: t.name });
    ver(n);
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(() => n.tablero.una('abrirMisTareas')());
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Tarea aPendiente',
      'Tarea bbPendiente',
      'Cancelar',
    ]);
    await act(async () => {
      fireEvent.click(screen.getByText('Tarea a'));
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(n.m.chatAbierto.id).toBe('chat-a');
    expect(n.m.chatOrigen).toBe(obra);
    await act(() => n.tablero.una('abrirMisTareas')());
    await act(async () => {
      fireEvent.click(screen.getByText('Tarea bb'));
    });
    expect(n.m.chatAbierto.id).toBe('chat-bb');
    expect(n.m.chatOrigen).toBeNull();
  });

  test('a failed load opens nothing; a failed opening keeps the dialog; both say so', async () => {
    const n = montar();
    d.misTareas = async () => {
      throw new Error('503');
    };
    ver(n);
    await act(() => n.tablero.una('abrirMisTareas')());
    expect(screen.queryByRole('dialog')).toBeNull();
    d.misTareas = async () => [tarea('a')];
    d.chatDeTarea = async () => {
      throw new Error('x');
    };
    await act(() => n.tablero.una('abrirMisTareas')());
    await act(async () => {
      fireEvent.click(screen.getByText('Tarea a'));
    });
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(toasts).toEqual([
      textosDe('es').textoComun('errorUnexpected'),
      textosDe('es').textoComun('errorUnexpected'),
    ]);
  });
});

describe('an answer that comes after the window changed users', () => {
  const martin = { userId: 'u9', displayName: 'Martín', institutionId: 'i1' };
  const chatTarea = { id: 'c-tarea', name: 'Tarea a', context_type: 'task' };
  // Lucía signs out (everything of hers emptied) and Martín signs in, as the window does.
  const cambiarDeUsuario = (n) => {
    n.m.vaciar();
    n.almacen.poner('sesion', { perfil: null });
    n.almacen.poner('sesion', { perfil: martin });
  };
  const pendiente = () => {
    const x = {};
    x.promesa = new Promise((ok, mal) => Object.assign(x, { ok, mal }));
    return x;
  };

  test.each([
    ['her task list answers', (x) => x.ok([tarea('a'), tarea('bb')])],
    ['her task list fails', (x) => x.mal(new Error('503'))],
  ])('My tasks: %s: nothing of it shows or is told to him', async (_c, acabar) => {
    const n = montar();
    const respuesta = pendiente();
    d.misTareas = () => respuesta.promesa;
    render(<Ranura nombre="superpuestos" t={textosDe('es').textoChat} />, { wrapper: n.Envoltura });
    let abriendo;
    act(() => {
      abriendo = n.tablero.una('abrirMisTareas')();
    });
    act(() => cambiarDeUsuario(n));
    await act(async () => {
      acabar(respuesta);
      await abriendo;
    });
    expect(n.ctx.leer().misTareas).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(toasts).toEqual([]);
  });

  test.each([
    ['her task chat answers', (x) => x.ok(chatTarea)],
    ['her task chat cannot be found or made', (x) => x.mal(new Error('unknown-user'))],
  ])('the way into a task chat: %s: nothing opens in his window', async (_c, acabar) => {
    const n = montar();
    const respuesta = pendiente();
    d.chatDeTarea = () => respuesta.promesa;
    const abriendo = n.ctx.acciones.tareas.abrirChatDeTarea(tarea('a'), obra);
    cambiarDeUsuario(n);
    acabar(respuesta);
    await expect(abriendo).resolves.toBeNull();
    expect(n.m.chatAbierto).toBeNull();
    expect(n.m.chatOrigen).toBeNull();
  });
});
