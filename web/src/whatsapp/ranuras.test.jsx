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
  escucharEnlaces: (fn) => { h.alCambiarEnlaces = fn; return () => {}; },
  escucharPersonas: () => () => {},
}));
const { default: whatsapp } = await import('./ranuras.js');
const { PanelWhatsapp } = await import('./PanelConectado.jsx');
const { Interruptor } = await import('./Piezas.jsx');
const { ErrorWhatsapp } = await import('./puente.js');
const { nucleoDePrueba } = await import('../pruebas/nucleo.jsx');

const perfil = { userId: 'u1', institutionId: 'emp', displayName: 'Ana' };
const chat = { id: 'c1', context_type: 'project', name: 'Obra' };
const t = (k) => k;
const asentar = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });

beforeEach(() => { h.enlaces.mockResolvedValue({}); });
afterEach(() => { cleanup(); vi.clearAllMocks(); });

describe('links of the list’s group chats', () => {
  const grupo = (id, ultimo = '') => ({ id, context_type: 'project', name: id, last_message: ultimo });
  const pedidos = () => h.enlaces.mock.calls.map(([ids]) => ids);
  const enlaces = (n) => n.almacen.leer().funciones.whatsapp.enlacesPorChat;

  test('only chats new to the list are asked for; a message’s reload asks nothing; the links’ channel reloads them all', async () => {
    h.enlaces.mockImplementation(async (ids) => Object.fromEntries(ids.map((id) => [id, { id: 'l-' + id, thread_id: id, status: 'active' }])));
    const n = nucleoDePrueba([whatsapp], { perfil });
    const personal = { id: 'p1', context_type: 'personal', name: '' };
    act(() => n.almacen.poner('lista', { chats: [grupo('g1'), personal, grupo('g2')] }));
    await asentar();
    expect(pedidos()).toEqual([['g1', 'g2']]);
    expect(Object.keys(enlaces(n)).sort()).toEqual(['g1', 'g2']);

    // a message arrives: same chats, new last lines
    h.enlaces.mockClear();
    act(() => n.almacen.poner('lista', { chats: [grupo('g2', 'hola'), grupo('g1'), personal] }));
    await asentar();
    expect(pedidos()).toEqual([]);

    // a new group chat: asked alone; a chat that left takes its link along
    act(() => n.almacen.poner('lista', { chats: [grupo('g3'), grupo('g2', 'hola')] }));
    await asentar();
    expect(pedidos()).toEqual([['g3']]);
    expect(Object.keys(enlaces(n)).sort()).toEqual(['g2', 'g3']);

    // a link changed: every listed group chat again, a link gone is gone
    h.enlaces.mockClear();
    h.enlaces.mockResolvedValueOnce({ g3: { id: 'l-g3', thread_id: 'g3', status: 'paused' } });
    act(() => h.alCambiarEnlaces());
    await asentar();
    expect(pedidos()).toEqual([['g3', 'g2']]);
    expect(enlaces(n)).toEqual({ g3: { id: 'l-g3', thread_id: 'g3', status: 'paused' } });
  });
});

function nucleo(enlace) {
  const n = nucleoDePrueba([whatsapp], { perfil });
  n.almacen.poner('conversacion', { chatAbierto: chat });
  n.registro.contexto('whatsapp').poner({ enlacesPorChat: enlace ? { c1: enlace } : {} });
  return n;
}
const slice = (n) => n.almacen.leer().funciones.whatsapp;

// What the core's send does around a stored row: snapshot first, the row later.
async function enviar(n, fila, { antes } = {}) {
  const envio = { chat, texto: fila.content };
  const fotos = n.registro.antesDeEnviar(envio);
  antes?.();
  n.registro.despuesDeEnviar(fila, fotos, envio);
  await asentar();
}

describe('relay and switch', () => {
  const texto = { id: 'm1', thread_id: 'c1', message_type: 'text', content: 'hola' };
  test.each([
    ['switch on, active link, text: one send keyed by the row id; switch off', { status: 'active', id: 'l1' }, true, texto, 1, false],
    ['switch off: nothing', { status: 'active', id: 'l1' }, false, texto, 0, false],
    ['paused link: nothing', { status: 'paused', id: 'l1' }, true, texto, 0, false],
    ['known command (system row): nothing, switch off', { status: 'active', id: 'l1' }, true, { ...texto, message_type: 'system' }, 0, false],
  ])('%s', async (_n, enlace, encendido, fila, envios, despues) => {
    h.mandar.mockResolvedValue({ status: 'sent' });
    const n = nucleo(enlace);
    n.registro.contexto('whatsapp').acciones.whatsapp.cambiarTambien(encendido);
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
    const n = nucleo({ status: 'active', id: 'l1' });
    n.registro.contexto('whatsapp').acciones.whatsapp.cambiarTambien(true);
    await enviar(n, texto, { antes: () => n.registro.contexto('whatsapp').poner({ enlacesPorChat: { c1: { status: 'paused', id: 'l1' } } }) });
    expect(h.mandar).toHaveBeenCalledTimes(1);
    expect(slice(n).resultadosWhatsapp).toEqual({ m1: 'failed' });
  });

  test('a text sent to the outbox turns the switch off and is never relayed', async () => {
    const n = nucleo({ status: 'active', id: 'l1' });
    n.registro.contexto('whatsapp').acciones.whatsapp.cambiarTambien(true);
    n.registro.emitir('alEncolar');
    expect(slice(n).tambienWhatsapp).toBe(false);
    expect(h.mandar).not.toHaveBeenCalled();
  });

  test('a paused link hides the switch but keeps it; active again shows it ticked', async () => {
    const n = nucleo({ status: 'active', id: 'l1' });
    const { container } = render(<Interruptor chat={chat} t={t} />, { wrapper: n.Envoltura });
    fireEvent.click(screen.getByRole('checkbox'));
    expect(slice(n).tambienWhatsapp).toBe(true);
    act(() => n.registro.contexto('whatsapp').poner({ enlacesPorChat: { c1: { status: 'paused', id: 'l1' } } }));
    expect(container.innerHTML).toBe('');
    act(() => n.registro.contexto('whatsapp').poner({ enlacesPorChat: { c1: { status: 'active', id: 'l1' } } }));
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
    ['source "unverified" with two groups: note and select', { source: 'unverified', groups: [{ chat_id: 'g1', name: 'Uno' }, { chat_id: 'g2', name: '' }] }, 'wa_verify_phone', ['wa_choose', 'Uno', 'wa_group_title']],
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
    expect(document.querySelector('blockquote').textContent).toMatch(/^¡Hola! Soy el asistente de Skiro\..*Si necesitás ayuda, mencioname$/);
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
