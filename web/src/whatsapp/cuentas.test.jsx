// A WhatsApp send of one user that answers after the window changed users leaves no result
// in the next user's window.
import { expect, test, vi } from 'vitest';

const d = vi.hoisted(() => ({ envio: null }));
vi.mock('./puente.js', async (original) => ({
  ...(await original()),
  enlacesWhatsapp: async () => ({}),
  escucharEnlaces: () => () => {},
  escucharPersonas: () => () => {},
  personasWhatsapp: async () => [],
  mandarWhatsapp: () => d.envio.promesa,
}));
const { default: entrada } = await import('./ranuras.js');
const { mensajeriaDePrueba } = await import('../pruebas/mensajeria.jsx');

const lucia = { userId: 'u1', displayName: 'Lucía', institutionId: 'i1' };
const martin = { userId: 'u2', displayName: 'Martín', institutionId: 'i1' };
const grupo = { id: 'c-grupo', name: 'Obra', context_type: 'project' };

test.each([
  ['is answered', (x) => x.ok({ status: 'sent' })],
  ['fails', (x) => x.mal(new Error('503'))],
])('her retry %s after Martín signed in: his window holds no result of it', async (_c, acabar) => {
  const n = mensajeriaDePrueba([entrada], { perfil: lucia });
  n.m.setChatAbierto(grupo);
  d.envio = {};
  d.envio.promesa = new Promise((ok, mal) => Object.assign(d.envio, { ok, mal }));
  const reintento = n.tablero.contexto('whatsapp').acciones.whatsapp.reintentarEnvio('message', 'm1');
  n.m.vaciar();
  n.almacen.poner('sesion', { perfil: null });
  n.almacen.poner('sesion', { perfil: martin });
  n.m.setChatAbierto(grupo);
  acabar(d.envio);
  await reintento;
  expect(n.tablero.contexto('whatsapp').leer().resultadosWhatsapp).toEqual({});
});
