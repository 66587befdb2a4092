import { afterEach, describe, expect, test, vi } from 'vitest';
import { _reiniciarCierre, escucharCierre } from '../nucleo/cierre.js';
import { activarAvisos, avisarLlegada, chatParaAviso, registrarClicAviso } from './avisos.js';

afterEach(() => {
  _reiniciarCierre();
  delete window.puenteTolvek;
  delete window.Notification;
  localStorage.clear();
});

function conPuente(invocar, permiso = 'default', pedir = async () => 'granted') {
  const canales = [];
  window.puenteTolvek = {
    invocar: vi.fn(invocar),
    canal: vi.fn((fn) => (canales.push(fn), { __canal: canales.length })),
  };
  window.Notification = { permission: permiso, requestPermission: vi.fn(pedir) };
  return { puente: window.puenteTolvek, canales };
}

describe('chatParaAviso', () => {
  const chats = [{ id: 'h1' }, { id: 'h2' }];
  const base = { userId: 'yo', avisosActivos: true, oculta: true, chats };
  const fila = { sender_id: 'otro', message_type: 'text', thread_id: 'h2' };

  test.each([
    ['own message', { ...fila, sender_id: 'yo' }, base, null],
    ['system message', { ...fila, message_type: 'system' }, base, null],
    ['notices off', fila, { ...base, avisosActivos: false }, null],
    ['window visible', fila, { ...base, oculta: false }, null],
    ['chat not listed', { ...fila, thread_id: 'h9' }, base, null],
    ['a task message in a listed chat', { ...fila, message_type: 'task' }, base, 'h2'],
    ['a text in a listed chat', fila, base, 'h2'],
  ])('%s', (_c, f, ctx, esperado) => {
    expect(chatParaAviso(f, ctx)?.id ?? null).toBe(esperado);
  });
});

describe('avisarLlegada', () => {
  test('granted through the plug-in while the permission is "default": one notice with title, body and threadId', async () => {
    const { puente } = conPuente(async (n) => (n === 'plugin:notification|is_permission_granted' ? true : null));
    await avisarLlegada({ id: 'h2' }, 'Avisos');
    expect(puente.invocar).toHaveBeenLastCalledWith('plugin:notification|notify', {
      options: { title: 'Skiro Nusta', body: 'Avisos', extra: { threadId: 'h2' } },
    });
  });

  test.each([
    ['denied', async () => true],
    ['default', async () => false],
    ['default', async () => Promise.reject('x')],
  ])('permission %s and the plug-in refusing: nothing shown', async (permiso, consulta) => {
    const { puente } = conPuente(consulta, permiso);
    await avisarLlegada({ id: 'h2' }, 'Avisos');
    expect(puente.invocar.mock.calls.map(([n]) => n)).not.toContain('plugin:notification|notify');
  });

  test('outside the shell: nothing', async () => {
    await expect(avisarLlegada({ id: 'h2' }, 'Avisos')).resolves.toBeUndefined();
  });

  test('once the program was asked to end (its window already off the screen): nothing shown', async () => {
    const { puente, canales } = conPuente(async (n) => (n === 'plugin:event|listen' ? 1 : null), 'granted');
    await escucharCierre();
    const [, { handler }] = puente.invocar.mock.calls.find(([n]) => n === 'plugin:event|listen');
    canales[handler.__canal - 1]({ event: 'tolvek_cierre', payload: null });
    await vi.waitFor(() => expect(puente.invocar.mock.calls.map(([n]) => n)).toContain('tolvek_cierre_listo'));
    await avisarLlegada({ id: 'h2' }, 'Avisos');
    expect(puente.invocar.mock.calls.map(([n]) => n)).not.toContain('plugin:notification|notify');
  });
});

describe('activarAvisos', () => {
  test('outside the shell: on and stored, nothing asked', async () => {
    expect(await activarAvisos()).toBe(true);
    expect(localStorage.getItem('tolvek_avisos')).toBe('si');
  });

  test('in the shell: asks every time; refused leaves storage alone', async () => {
    conPuente(
      async () => null,
      'default',
      async () => 'denied',
    );
    expect(await activarAvisos()).toBe(false);
    expect(localStorage.getItem('tolvek_avisos')).toBeNull();
    window.Notification.requestPermission.mockResolvedValue('granted');
    expect(await activarAvisos()).toBe(true);
    expect(await activarAvisos()).toBe(true);
    expect(window.Notification.requestPermission).toHaveBeenCalledTimes(3);
    expect(localStorage.getItem('tolvek_avisos')).toBe('si');
  });
});

test('click listener: registered through register_listener, retried as registerListener; only text ids pass', async () => {
  const { puente, canales } = conPuente(async (n) => {
    if (n === 'plugin:notification|register_listener') throw 'no permitido';
    return 1;
  });
  const clics = [];
  await registrarClicAviso((id) => clics.push(id));
  expect(puente.invocar.mock.calls.map(([n, a]) => [n, a.event])).toEqual([
    ['plugin:notification|register_listener', 'actionPerformed'],
    ['plugin:notification|registerListener', 'actionPerformed'],
  ]);
  canales[0]({ actionId: 'default', extra: { threadId: 'h1' }, id: 3 });
  canales[0]({ actionId: 'default', extra: { threadId: 5 } });
  canales[0]({ actionId: 'default' });
  expect(clics).toEqual(['h1']);
});
