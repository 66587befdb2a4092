// The bridge inside a core: relay decisions, the switch, the panel's phases.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';

const h = vi.hoisted(() => ({ mandar: vi.fn(), grupos: vi.fn(), ligar: vi.fn(), desligar: vi.fn(), enlaces: vi.fn() }));
vi.mock('./puente.js', async (original) => ({
  ...(await original()),
  mandarWhatsapp: (...a) => h.mandar(...a),
  gruposWhatsapp: (...a) => h.grupos(...a),
  ligarGrupo: (...a) => h.ligar(...a),
  desligarGrupo: (...a) => h.desligar(...a),
  enlacesWhatsapp: (...a) => h.enlaces(...a),
  personasWhatsapp: async () => [],
  escucharEnlaces: (fn, alUnirse) => {
    h.alCambiarEnlaces = fn;
    h.alUnirseEnlaces = alUnirse;
    return () => {};
  },
  escucharPersonas: () => () => {},
}));
const { default: whatsapp } = await import('./ranuras.js');
const { PanelWhatsapp } = await import('./PanelConectado.jsx');
const { Interruptor } = await import('./Piezas.jsx');
const { ErrorWhatsapp } = await import('./puente.js');
const { mensajeriaDePrueba } = await import('../pruebas/mensajeria.jsx');

const perfil = { userId: 'u1', institutionId: 'emp', displayName: 'Ana' };
const chat = { id: 'c1', context_type: 'project', name: 'Obra' };
const t = (k) => k;
const asentar = () =>
  act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });

// The links' own load stays unanswered unless a test answers it: most tests set the map
// themselves, and the upkeep's reload must not overwrite it behind them.
beforeEach(() => {
  h.enlaces.mockReset().mockReturnValue(new Promise(() => {}));
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe('links of the list’s group chats', () => {
  const grupo = (id, ultimo = '') => ({ id, context_type: 'project', name: id, last_message: ultimo });
  // What went to the backend: no ids, no query.
  const pedidos = () => h.enlaces.mock.calls.map(([ids]) => ids).filter((ids) => ids.length);
  const enlaces = (n) => n.almacen.leer().funciones.whatsapp.enlacesPorChat;

  // A link change whose event was lost (the channel was down) is mended by the next list
  // change or the channel's rejoin: nothing keeps a stale link for good.
  test('every list change, channel event and (re)join of the channel reloads the links of all listed group chats; the latest answer wins', async () => {
    let estado = { g1: 'active', g2: 'active' };
    h.enlaces.mockImplementation(async (ids) =>
      Object.fromEntries(
        ids.filter((id) => estado[id]).map((id) => [id, { id: 'l-' + id, thread_id: id, status: estado[id] }]),
      ),
    );
    const n = mensajeriaDePrueba([whatsapp], { perfil });
    const personal = { id: 'p1', context_type: 'personal', name: '' };
    const marcas = () => Object.fromEntries(Object.entries(enlaces(n)).map(([id, e]) => [id, e.status]));
    act(() => n.almacen.poner('lista', { chats: [grupo('g1'), personal, grupo('g2')] }));
    await asentar();
    expect(pedidos()).toEqual([['g1', 'g2']]);
    expect(h.enlaces.mock.calls.at(-1)[1]).toBe('u1');
    expect(marcas()).toEqual({ g1: 'active', g2: 'active' });

    // g1 paused while the channel was down: its event never came
    estado = { g1: 'paused', g2: 'active' };
    h.enlaces.mockClear();
    act(() => n.almacen.poner('lista', { chats: [grupo('g2', 'hola'), grupo('g1'), personal] }));
    await asentar();
    expect(pedidos()).toEqual([['g2', 'g1']]);
    expect(marcas()).toEqual({ g1: 'paused', g2: 'active' });

    // a new link made while the channel was down: the rejoin reloads
    act(() => n.almacen.poner('lista', { chats: [grupo('g3'), grupo('g2', 'hola')] }));
    await asentar();
    expect(marcas()).toEqual({ g2: 'active' });
    estado = { g1: 'paused', g2: 'active', g3: 'active' };
    h.enlaces.mockClear();
    act(() => h.alUnirseEnlaces());
    await asentar();
    expect(pedidos()).toEqual([['g3', 'g2']]);
    expect(marcas()).toEqual({ g2: 'active', g3: 'active' });

    // an event reloads; of two reloads in flight, the later one's answer stays
    let responder;
    h.enlaces.mockImplementationOnce(
      () =>
        new Promise((r) => {
          responder = r;
        }),
    );
    h.enlaces.mockResolvedValueOnce({ g3: { id: 'l-g3', thread_id: 'g3', status: 'paused' } });
    act(() => h.alCambiarEnlaces());
    act(() => h.alCambiarEnlaces());
    await asentar();
    responder({ g3: { id: 'l-g3', thread_id: 'g3', status: 'active' } });
    await asentar();
    expect(marcas()).toEqual({ g3: 'paused' });
  });
});

function mensajeriaCon(enlace) {
  const n = mensajeriaDePrueba([whatsapp], { perfil });
  n.almacen.poner('conversacion', { chatAbierto: chat });
  n.tablero.contexto('whatsapp').poner({ enlacesPorChat: enlace ? { c1: enlace } : {} });
  return n;
}
const slice = (n) => n.almacen.leer().funciones.whatsapp;

// What the core's send does around a stored row: snapshot first, the row later.
async function enviar(n, fila, { antes } = {}) {
  const envio = { chat, texto: fila.content };
  const fotos = n.tablero.antesDeEnviar(envio);
  antes?.();
  n.tablero.despuesDeEnviar(fila, fotos, envio);
  await asentar();
}

describe('relay and switch', () => {
  const texto = { id: 'm1', thread_id: 'c1', message_type: 'text', content: 'hola' };
  test.each([
    [
      'switch on, active link, text: one send keyed by the row id; switch off',
      { status: 'active', id: 'l1' },
      true,
      texto,
      1,
      false,
    ],
    ['switch off: nothing', { status: 'active', id: 'l1' }, false, texto, 0, false],
    ['paused link: nothing', { status: 'paused', id: 'l1' }, true, texto, 0, false],
    [
      'known command (system row): nothing, switch off',
      { status: 'active', id: 'l1' },
      true,
      { ...texto, message_type: 'system' },
      0,
      false,
    ],
  ])('%s', async (_n, enlace, encendido, fila, envios, despues) => {
    h.mandar.mockResolvedValue({ status: 'sent' });
    const n = mensajeriaCon(enlace);
    n.tablero.contexto('whatsapp').acciones.whatsapp.cambiarTambien(encendido);
    await enviar(n, fila);
    expect(h.mandar).toHaveBeenCalledTimes(envios);
    if (envios) {
      expect(h.mandar).toHaveBeenCalledWith('emp', 'c1', 'message', 'm1', 'm1');
      expect(slice(n).resultadosWhatsapp).toEqual({ m1: 'sent' });
    }
    expect(slice(n).tambienWhatsapp).toBe(despues);
  });

  test('the decision is the one of the moment of sending: the link turning paused meanwhile still relays', async () => {
    h.mandar.mockResolvedValue({ status: 'queued' });
    const n = mensajeriaCon({ status: 'active', id: 'l1' });
    n.tablero.contexto('whatsapp').acciones.whatsapp.cambiarTambien(true);
    await enviar(n, texto, {
      antes: () => n.tablero.contexto('whatsapp').poner({ enlacesPorChat: { c1: { status: 'paused', id: 'l1' } } }),
    });
    expect(h.mandar).toHaveBeenCalledTimes(1);
    expect(slice(n).resultadosWhatsapp).toEqual({ m1: 'failed' });
  });

  test('a text sent to the outbox turns the switch off and is never relayed', async () => {
    const n = mensajeriaCon({ status: 'active', id: 'l1' });
    n.tablero.contexto('whatsapp').acciones.whatsapp.cambiarTambien(true);
    n.tablero.emitir('alEncolar');
    expect(slice(n).tambienWhatsapp).toBe(false);
    expect(h.mandar).not.toHaveBeenCalled();
  });

  test('a paused link hides the switch but keeps it; active again shows it ticked', async () => {
    const n = mensajeriaCon({ status: 'active', id: 'l1' });
    const { container } = render(<Interruptor chat={chat} t={t} />, { wrapper: n.Envoltura });
    fireEvent.click(screen.getByRole('checkbox'));
    expect(slice(n).tambienWhatsapp).toBe(true);
    act(() => n.tablero.contexto('whatsapp').poner({ enlacesPorChat: { c1: { status: 'paused', id: 'l1' } } }));
    expect(container.innerHTML).toBe('');
    act(() => n.tablero.contexto('whatsapp').poner({ enlacesPorChat: { c1: { status: 'active', id: 'l1' } } }));
    expect(screen.getByRole('checkbox').checked).toBe(true);
  });
});

describe('panel phases', () => {
  function panel(enlace, props = {}) {
    const onCambio = vi.fn();
    render(<PanelWhatsapp chat={chat} empresa="emp" enlace={enlace} t={t} onCambio={onCambio} {...props} />);
    return onCambio;
  }
  const lista = () => fireEvent.click(screen.getByRole('button', { name: 'wa_link' }));

  test('503 hides the list and link controls', async () => {
    h.grupos.mockRejectedValue(new ErrorWhatsapp(503));
    panel(null);
    lista();
    await asentar();
    expect(screen.getByRole('status').textContent).toBe('wa_unavailable');
    expect(screen.queryByRole('button', { name: 'wa_link' })).toBeNull();
  });

  test('403 on the unlink of an active link keeps the unlink button', async () => {
    h.grupos.mockResolvedValue({ groups: [] });
    h.desligar.mockRejectedValue(new ErrorWhatsapp(403));
    panel({ status: 'active', group_jid: 'g1' });
    fireEvent.click(screen.getByRole('button', { name: 'wa_unlink' }));
    fireEvent.click(screen.getByRole('button', { name: 'confirm' }));
    await asentar();
    expect(screen.getByRole('status').textContent).toBe('wa_no_permission');
    expect(screen.getByRole('button', { name: 'wa_unlink' })).toBeTruthy();
  });

  test.each([
    [
      'source "unverified" with two groups: note and select',
      {
        source: 'unverified',
        groups: [
          { chat_id: 'g1', name: 'Uno' },
          { chat_id: 'g2', name: '' },
        ],
      },
      'wa_verify_phone',
      ['wa_choose', 'Uno', 'wa_group_title'],
    ],
    ['no groups and no source', {}, 'wa_no_groups', null],
    ['source "none"', { source: 'none', groups: [] }, 'wa_no_assistant', null],
  ])('%s', async (_n, respuesta, nota, opciones) => {
    h.grupos.mockResolvedValue(respuesta);
    panel(null);
    lista();
    await asentar();
    expect(screen.getByText(nota)).toBeTruthy();
    const select = document.querySelector('select');
    expect(select ? [...select.options].map((o) => o.textContent) : null).toEqual(opciones);
  });

  test('link: the notice shows as given; a "paused" answer shows the help and reloads the links; cancel sends nothing', async () => {
    h.grupos.mockResolvedValue({ groups: [{ chat_id: 'g1', name: 'Cuadrilla' }] });
    h.ligar.mockResolvedValue({ status: 'paused' });
    const onCambio = panel(null);
    lista();
    await asentar();
    fireEvent.change(document.querySelector('select'), { target: { value: 'g1' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'wa_link' })[1]);
    expect(document.querySelector('blockquote').textContent).toMatch(
      /^¡Hola! Soy el asistente de Skiro\..*Si necesitás ayuda, mencioname$/,
    );
    fireEvent.click(screen.getByRole('button', { name: 'cancel' }));
    expect(h.ligar).not.toHaveBeenCalled();
    expect(document.querySelector('select').value).toBe('g1');
    fireEvent.click(screen.getAllByRole('button', { name: 'wa_link' })[1]);
    fireEvent.click(screen.getByRole('button', { name: 'confirm' }));
    await asentar();
    expect(h.ligar).toHaveBeenCalledWith('emp', 'c1', 'g1');
    expect(onCambio).toHaveBeenCalled();
    expect(screen.getByText('wa_paused_help')).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  test('no session: the error text as an alert', async () => {
    h.grupos.mockRejectedValue(new ErrorWhatsapp(401));
    panel(null);
    lista();
    await asentar();
    expect(screen.getByRole('alert').textContent).toBe('wa_error');
  });
});
