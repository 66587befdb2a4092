// The new-chat screen and the group editor when an answer comes after the window changed
// users: nothing asked for Lucía shows, opens or is told in Martín's window. The data
// operations answer when each test says.
import { afterEach, beforeEach, expect, test, vi } from 'vitest';

const d = vi.hoisted(() => ({ pendientes: [] }));
// Each call waits for the test: `d.pendientes` holds its answer and its failure.
const esperar = () =>
  new Promise((ok, mal) => {
    d.pendientes.push({ ok, mal });
  });
vi.mock('./datos.js', async (original) => ({
  ...(await original()),
  buscarPersonasExternas: esperar,
  chatPersonal: esperar,
  quitarMiembro: esperar,
}));
vi.mock('../mensajeria/lista.js', async (original) => ({
  ...(await original()),
  usuariosEmpresa: esperar,
  clientesEmpresa: esperar,
}));
const { default: entrada } = await import('./ranuras.js');
const { crearPantallas } = await import('./pantallas.js');
const { mensajeriaDePrueba } = await import('../pruebas/mensajeria.jsx');
const { textosDe } = await import('../nucleo/textos.js');

const lucia = { userId: 'u1', displayName: 'Lucía', institutionId: 'i1' };
const martin = { userId: 'u2', displayName: 'Martín', institutionId: 'i2' };
const grupo = { id: 'c-grupo', name: 'Obra', context_type: 'project' };
const deMartin = { id: 'c-martin', name: 'Compras', context_type: 'project' };
const personaDeLucia = { id: 'p1', name: 'Ana (de la empresa de Lucía)', institution_id: 'i1' };

let toasts;
let paneles;
beforeEach(() => {
  d.pendientes = [];
  toasts = [];
  paneles = [];
});
afterEach(() => vi.restoreAllMocks());

function montar() {
  const n = mensajeriaDePrueba([entrada], {
    perfil: lucia,
    textos: textosDe('es'),
    mostrarToast: (x) => toasts.push(x),
  });
  const ctx = { ...n.tablero.contexto('grupos'), setPanelActivo: (x) => paneles.push(x) };
  return { ...n, ctx, pantallas: crearPantallas(ctx) };
}

// Lucía signs out (everything of hers emptied), Martín signs in and opens one of his chats.
function cambiarDeUsuario(n) {
  n.m.vaciar();
  n.almacen.poner('sesion', { perfil: null });
  n.almacen.poner('sesion', { perfil: martin });
  n.m.setChatAbierto(deMartin);
  paneles.length = 0;
}

const contestar = async (como) => {
  for (const x of d.pendientes.splice(0)) como(x);
  await new Promise((r) => setTimeout(r, 0));
};
const bien = (x) => x.ok([personaDeLucia]);
const mal = (x) => x.mal(new Error('503'));

test.each([
  ['the new-chat screen’s people', (n) => n.pantallas.abrirNuevoChat(), bien],
  ['the new-chat screen’s people, failing', (n) => n.pantallas.abrirNuevoChat(), mal],
  ['a people search', (n) => n.pantallas.buscar('ana'), bien],
  ['a people search, failing', (n) => n.pantallas.buscar('ana'), mal],
  [
    'a personal chat made for her',
    (n) => {
      n.ctx.poner({ personas: [personaDeLucia], elegidos: ['p1'] });
      return n.pantallas.crearChatNuevo();
    },
    (x) => x.ok({ ...grupo, id: 'c-personal', context_type: 'personal' }),
  ],
  [
    'her leaving a group',
    (n) => {
      n.m.setChatAbierto(grupo);
      return n.pantallas.salirDelGrupo();
    },
    (x) => x.ok(),
  ],
  [
    'her leaving a group, failing',
    (n) => {
      n.m.setChatAbierto(grupo);
      return n.pantallas.salirDelGrupo();
    },
    mal,
  ],
])('%s, answered after Martín signed in: nothing of it reaches his window', async (_c, empezar, acabar) => {
  const n = montar();
  const operacion = empezar(n);
  await new Promise((r) => setTimeout(r, 0));
  expect(d.pendientes.length).toBeGreaterThan(0);
  cambiarDeUsuario(n);
  await contestar(acabar);
  await operacion;
  expect(n.ctx.leer().personas).toEqual([]);
  expect(n.ctx.leer().clientes).toEqual([]);
  expect(n.m.personas).toEqual([]);
  expect(n.m.chatAbierto).toBe(deMartin);
  expect(paneles).toEqual([]);
  expect(toasts).toEqual([]);
});
