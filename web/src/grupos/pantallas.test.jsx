// The two screens with the real backend client against the stand-in: which search answer is
// applied, what the editor lists, in which order saving writes, and when it may save.
import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';

const inst = await vi.hoisted(async () => (await import('../pruebas/standin.js')).iniciarStandin());
vi.mock('../nucleo/ajustes.js', async () => (await import('../pruebas/standin.js')).ajustesDe(inst));
// Every search the screens start, so a test can wait until each answer has been handled.
const busquedas = vi.hoisted(() => []);
vi.mock('./datos.js', async (original) => {
  const real = await original();
  return {
    ...real,
    buscarPersonasExternas: (...args) => {
      const p = real.buscarPersonasExternas(...args);
      busquedas.push(p);
      return p;
    },
  };
});

import { CLAVE, entrarComo, escrituras } from '../pruebas/standin.js';
import entrada from './ranuras.js';
import { mensajeriaDePrueba } from '../pruebas/mensajeria.jsx';
import { Ranura } from '../mensajeria/Ranura.jsx';
import { textosDe } from '../nucleo/textos.js';
import { promoverAProyecto } from './datos.js';

const control = inst.control;
afterAll(() => inst.detener());
afterEach(cleanup);

const persona = (clave, name, empresa) => ({ clave, name, email: `${clave}@prueba.example`, password: CLAVE, empresa });
const FIXTURE = {
  empresas: [
    { clave: 'A', name: 'Alfa', projects_hub_enabled: true },
    { clave: 'B', name: 'Beta' },
  ],
  personas: [
    persona('ana', 'Ana Torres', 'A'),
    persona('beto', 'Beto Paz', 'A'),
    persona('cata', 'Cata Ruiz', 'A'),
    persona('dani', 'Dani Vega', 'B'),
    persona('eli', 'Eli Mora', 'B'),
  ],
  clientes: [{ clave: 'hotel', empresa: 'A', name: 'Hotel Sol' }],
  chats: [
    {
      clave: 'grupo',
      empresa: 'A',
      tipo: 'project',
      name: 'Losa',
      miembros: ['ana', 'dani', 'beto'],
      externos: { dani: 'B' },
    },
  ],
};

const t = textosDe('es');
let ids;
let ana;
let mensajeria;
let toasts;

beforeEach(async () => {
  await control.reiniciar({ demo: false });
  ids = await control.sembrar(FIXTURE);
  ana = await entrarComo(ids, FIXTURE, 'ana');
  toasts = [];
  mensajeria = mensajeriaDePrueba([entrada], { perfil: ana, textos: t, mostrarToast: (x) => toasts.push(x) });
  await control.vaciarRegistro();
});

const chatDe = async (id) => (await control.leer('chat_threads', { id: 'eq.' + id }))[0];
const nombres = () =>
  screen
    .queryAllByRole('group')
    .flatMap((g) => within(g).queryAllByText((_, el) => el?.classList?.contains('person-name')))
    .map((x) => x.textContent);

function pintar(nombre, props = {}) {
  const { Envoltura } = mensajeria;
  return render(
    <Envoltura>
      <Ranura nombre={nombre} t={t.textoChat} perfil={ana} {...props} />
    </Envoltura>,
  );
}

describe('new-chat search', () => {
  test.each([
    ['a later text answered first', 'Vega', 'Mora', ['Beto Paz', 'Cata Ruiz', 'Eli Mora']],
    ['the field cut to one character', 'Vega', 'V', ['Beto Paz', 'Cata Ruiz']],
  ])("%s: only the latest text's answer is applied", async (_caso, primero, luego, esperado) => {
    pintar('panelNuevo');
    await act(() => mensajeria.tablero.una('abrirNuevoChat')());
    await waitFor(() => expect(nombres()).toEqual(['Beto Paz', 'Cata Ruiz']));
    await control.fallar({ servicio: 'api', ruta: '/users/search', retraso: 500, veces: 1 });
    busquedas.length = 0;
    const campo = screen.getByLabelText('Buscar en toda la plataforma');
    fireEvent.change(campo, { target: { value: primero } });
    fireEvent.change(campo, { target: { value: luego } });
    // both answers in, the slow one last, and each handled by the screen
    expect(busquedas).toHaveLength(2);
    await act(() => Promise.allSettled(busquedas));
    expect(nombres()).toEqual(esperado);
    expect(toasts).toEqual([]);
  });
});

describe('group editor', () => {
  const guardar = () => screen.getByRole('button', { name: 'Guardar' });
  async function abrir(chat, { esperar = true } = {}) {
    mensajeria.m.setChatAbierto(chat);
    pintar('panelGrupo', { chat });
    let carga;
    act(() => {
      carga = mensajeria.tablero.una('abrirEditorGrupo')();
    });
    if (esperar) await act(() => carga);
    return { carga };
  }

  test("without a project the client select is disabled; the list is the company's users, then the members, one each", async () => {
    await abrir(await chatDe(ids.chats.grupo));
    await waitFor(() => expect(guardar().disabled).toBe(false));
    expect(screen.getByRole('combobox').disabled).toBe(true);
    expect(nombres()).toEqual(['Beto Paz', 'Cata Ruiz', 'Dani Vega']);
    expect(screen.getAllByRole('checkbox').map((c) => c.checked)).toEqual([true, false, true]);
  });

  test('saving: name, client, the members read again, additions, removals; a member added meanwhile stays', async () => {
    const chat = await promoverAProyecto(ana, await chatDe(ids.chats.grupo), null);
    await abrir(chat);
    await waitFor(() => expect(guardar().disabled).toBe(false));
    expect(screen.getByRole('combobox').disabled).toBe(false);
    await control.insertar('chat_thread_members', {
      thread_id: chat.id,
      user_id: ids.personas.eli,
      external_institution_id: ids.empresas.B,
    });
    fireEvent.change(screen.getByLabelText('Nombre'), { target: { value: ' Losa norte ' } });
    fireEvent.change(screen.getByRole('combobox'), { target: { value: ids.clientes.hotel } });
    fireEvent.click(screen.getByRole('checkbox', { name: /Cata Ruiz/ }));
    fireEvent.click(screen.getByRole('checkbox', { name: /Beto Paz/ }));
    await control.vaciarRegistro();
    fireEvent.click(guardar());
    await waitFor(() => expect(mensajeria.m.chatAbierto.name).toBe('Losa norte'));
    const log = await escrituras(control, { lecturas: true });
    // what follows the last system row is the chat list's reload
    expect(log.slice(0, log.lastIndexOf('POST chat_messages') + 1)).toEqual([
      'PATCH chat_threads',
      'PATCH app_projects',
      'GET chat_thread_members',
      'POST rpc/lookup_user_institutions',
      'POST app_project_members',
      'POST chat_thread_members',
      'POST chat_messages',
      'GET chat_thread_members',
      'DELETE app_project_members',
      'DELETE chat_thread_members',
      'POST chat_messages',
    ]);
    const miembros = (await control.leer('chat_thread_members', { thread_id: 'eq.' + chat.id }))
      .map((m) => m.user_id)
      .sort();
    expect(miembros).toEqual([ids.personas.ana, ids.personas.cata, ids.personas.dani, ids.personas.eli].sort());
    expect((await control.leer('app_projects', { id: 'eq.' + chat.project_id }))[0].client_id).toBe(ids.clientes.hotel);
    expect(toasts).toEqual([]);
  });

  test.each([
    ['while the loads run', { servicio: 'backend', tabla: 'qo_users', op: 'select', retraso: 800, veces: 1 }, false],
    [
      'after a failed load',
      { servicio: 'backend', tabla: 'crm_clients', op: 'select', estado: 400, codigo: '22000', veces: 1 },
      true,
    ],
  ])('save stays disabled %s', async (_caso, regla, falla) => {
    await control.fallar(regla);
    const { carga } = await abrir(await chatDe(ids.chats.grupo), { esperar: false });
    expect(guardar().disabled).toBe(true);
    await act(() => carga);
    if (falla) {
      await waitFor(() => expect(toasts).toEqual([t.textoComun('errorUnexpected')]));
      expect(guardar().disabled).toBe(true);
      fireEvent.click(guardar());
      await new Promise((r) => setTimeout(r, 200));
      expect(await escrituras(control)).toEqual(['POST rpc/lookup_user_institutions']);
    } else {
      expect(guardar().disabled).toBe(false);
    }
  });
});
