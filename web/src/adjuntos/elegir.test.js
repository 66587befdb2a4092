// A chosen file whose upload ends after the window changed users: its row and its failure stay
// its user's, never shown or told in the next user's window.
import { expect, test, vi } from 'vitest';

const d = vi.hoisted(() => ({ subida: null }));
vi.mock('./adjuntos.js', async (original) => ({
  ...(await original()),
  subirAdjunto: () => d.subida.promesa,
}));
const { default: entrada } = await import('./ranuras.js');
const { mensajeriaDePrueba } = await import('../pruebas/mensajeria.jsx');
const { textosDe } = await import('../nucleo/textos.js');

const lucia = { userId: 'u1', displayName: 'Lucía', institutionId: 'i1' };
const martin = { userId: 'u2', displayName: 'Martín', institutionId: 'i1' };
const grupo = { id: 'c-grupo', name: 'Obra', context_type: 'project' };
const fila = { id: 'm1', thread_id: grupo.id, sender_id: 'u1', message_type: 'text', content: '📎 [a.pdf](#)' };

test.each([
  ['is stored', (x) => x.ok(fila)],
  ['fails', (x) => x.mal(new Error('upload'))],
])('her upload %s after Martín signed in: nothing of it in his window', async (_c, acabar) => {
  const toasts = [];
  const n = mensajeriaDePrueba([entrada], {
    perfil: lucia,
    textos: textosDe('es'),
    mostrarToast: (x) => toasts.push(x),
  });
  n.m.setChatAbierto(grupo);
  d.subida = {};
  d.subida.promesa = new Promise((ok, mal) => Object.assign(d.subida, { ok, mal }));
  const archivo = new File(['x'], 'a.pdf', { type: 'application/pdf' });
  const subiendo = n.tablero.una('adjuntarArchivo')(archivo);
  n.m.vaciar();
  n.almacen.poner('sesion', { perfil: null });
  n.almacen.poner('sesion', { perfil: martin });
  n.m.setChatAbierto(grupo);
  acabar(d.subida);
  await subiendo;
  expect(n.m.mensajes).toEqual([]);
  expect(toasts).toEqual([]);
});
