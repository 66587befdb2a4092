// A jump to a search hit whose chat is read after the window changed users opens nothing and
// tells nothing in the next user's window.
import { expect, test, vi } from 'vitest';

const d = vi.hoisted(() => ({ chat: null }));
vi.mock('./buscar.js', async (original) => ({
  ...(await original()),
  chatPorId: () => d.chat.promesa,
}));
const { default: entrada } = await import('./ranuras.js');
const { mensajeriaDePrueba } = await import('../pruebas/mensajeria.jsx');
const { textosDe } = await import('../nucleo/textos.js');

const lucia = { userId: 'u1', displayName: 'Lucía', institutionId: 'i1' };
const martin = { userId: 'u2', displayName: 'Martín', institutionId: 'i2' };
const suyo = { id: 'c-tarea', name: 'Tarea de Lucía', context_type: 'task' };
const hit = { thread_id: suyo.id, mensaje: { id: 'm1', thread_id: suyo.id, content: 'presupuesto' } };

test.each([
  ['is read', (x) => x.ok(suyo)],
  ['cannot be read', (x) => x.mal(new Error('503'))],
])('her hit’s chat %s after Martín signed in: his window opens and shows nothing of it', async (_c, acabar) => {
  const toasts = [];
  const n = mensajeriaDePrueba([entrada], {
    perfil: lucia,
    textos: textosDe('es'),
    mostrarToast: (x) => toasts.push(x),
  });
  const ctx = { ...n.tablero.contexto('busqueda'), mostrarToast: (x) => toasts.push(x) };
  d.chat = {};
  d.chat.promesa = new Promise((ok, mal) => Object.assign(d.chat, { ok, mal }));
  const salto = entrada.acciones.saltar(ctx, hit);
  n.m.vaciar();
  n.almacen.poner('sesion', { perfil: null });
  n.almacen.poner('sesion', { perfil: martin });
  acabar(d.chat);
  // Opened, the jump would wait for the chat's load, which this core never runs.
  await Promise.race([salto, new Promise((r) => setTimeout(r, 0))]);
  expect(n.m.chatAbierto).toBeNull();
  expect(toasts).toEqual([]);
});
