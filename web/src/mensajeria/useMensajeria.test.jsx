import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// The data layer is replaced by fakes whose answers each test drives.
const d = vi.hoisted(() => ({}));
vi.mock('../nucleo/puente.js', () => ({ enEscritorio: () => false, invocarComando: async () => null }));
vi.mock('./lista.js', async (orig) => ({
  ...(await orig()),
  cargarChats: (...a) => d.cargarChats(...a),
  contarNoLeidos: async () => d.noLeidos ?? {},
  idsMisChats: async (...a) => d.idsMisChats(...a),
  titulosChats: async (chats) => Object.fromEntries(chats.map((c) => [c.id, c.name])),
  canalLista: (userId, alCambiar, alEstado) => {
    d.alEstadoLista = alEstado;
    return () => {};
  },
  canalUsuario: () => () => {},
}));
vi.mock('./conversacion.js', async (orig) => ({
  ...(await orig()),
  paginaMensajes: (...a) => d.pagina(...a),
  lecturasAjenas: async () => ({}),
  miembrosChat: async () => [],
  personasChat: async () => d.personas ?? [],
  marcarLeido: (...a) => d.marcarLeido(...a),
  canalChat: (id, alMensaje) => {
    d.alMensaje = alMensaje;
    return () => {};
  },
  canalMiembros: () => () => {},
  canalEscribiendo: (id, alNombre) => {
    d.alNombre = alNombre;
    return { send: (p) => d.escritos.push(p.userId), close() {} };
  },
}));
vi.mock('./envio.js', async (orig) => ({
  ...(await orig()),
  enviarMensaje: (...a) => d.enviarMensaje(...a),
  editarMensaje: (...a) => d.editarMensaje(...a),
  borrarMensaje: (...a) => d.borrarMensaje(...a),
  avisarMenciones: async () => {},
}));
vi.mock('./comandos.js', async (orig) => ({ ...(await orig()), ejecutarComando: (...a) => d.ejecutarComando(...a) }));

const { unaVezPorVentana, useMensajeria } = await import('./useMensajeria.js');
const { cacheActual, cargarCache, encolarEnvio } = await import('./cache.js');
const { sesionVigente } = await import('./almacen.js');
const { textosDe } = await import('../nucleo/textos.js');
const { fetchBackend } = await import('../nucleo/backend.js');
const { prepararCierre } = await import('../nucleo/cierre.js');
const { urlBackend } = await import('../nucleo/ajustes.js');

const perfil = { userId: 'u1', displayName: 'Lucía', institutionId: 'i1' };
const chat = { id: 'c1', name: 'Ventas', context_type: 'project', active: true };
const fila = (id, t) => ({
  id,
  thread_id: 'c1',
  sender_id: 'u2',
  sender_name: 'Ana',
  message_type: 'text',
  content: id,
  metadata: null,
  created_at: t,
});
const asentar = async () => {
  for (let i = 0; i < 6; i++)
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
};

function diferido() {
  let resolver;
  const p = new Promise((r) => {
    resolver = r;
  });
  return { p, resolver };
}

let toasts;
// The core alone unless a test names its features: the product's own would reach the network.
function montar(funciones = [], { inicial = perfil } = {}) {
  toasts = [];
  return renderHook(
    ({ p }) =>
      useMensajeria({
        perfil: p,
        textos: textosDe('en'),
        mostrarToast: (x) => toasts.push(x),
        funciones: funciones ?? [],
      }),
    {
      initialProps: { p: inicial },
    },
  );
}

beforeEach(async () => {
  d.escritos = [];
  d.personas = [];
  d.chats = [chat];
  d.cargarChats = async () => d.chats;
  d.idsMisChats = async () => (d.chats ?? []).map((c) => c.id);
  d.pagina = async () => [fila('m1', '2026-01-01T10:00:00Z')];
  d.marcarLeido = async () => {};
  d.enviarMensaje = async (p, chatId, texto, r, id) => ({
    ...fila(id, '2026-01-01T11:00:00Z'),
    sender_id: 'u1',
    content: texto,
  });
  d.ejecutarComando = async () => fila('sys', '2026-01-01T11:00:00Z');
  await cargarCache('');
});
afterEach(cleanup);

test('only the answer of the latest list load is applied', async () => {
  const { result } = montar();
  await asentar();
  const lenta = diferido();
  d.cargarChats = () => lenta.p;
  const primera = result.current.cargarLista();
  d.cargarChats = async () => [{ ...chat, name: 'Nueva' }];
  await act(() => result.current.cargarLista());
  lenta.resolver([
    { ...chat, name: 'Vieja' },
    { id: 'c2', name: 'Archivada', context_type: 'project' },
  ]);
  await act(() => primera);
  await asentar();
  expect(result.current.chats.map((c) => c.name)).toEqual(['Nueva']);
  expect(cacheActual().threads.map((c) => c.name)).toEqual(['Nueva']);
});

describe('list loads and the outbox pass', () => {
  const pasarBandeja = async () => {
    window.dispatchEvent(new Event('online'));
    await asentar();
  };

  test('a sign-in asks for the memberships once and the first outbox pass does not load the list again', async () => {
    d.idsMisChats = vi.fn(async () => ['c1']);
    d.cargarChats = vi.fn(async () => d.chats);
    const { result } = montar();
    await asentar();
    expect(result.current.chats.map((c) => c.id)).toEqual(['c1']);
    expect(d.idsMisChats).toHaveBeenCalledTimes(1);
    expect(d.cargarChats).toHaveBeenCalledTimes(1);
  });

  test('an empty list shows the first page before the last page answers; a list on screen waits for the whole answer', async () => {
    const primeros = [chat];
    const todos = [chat, { id: 'c2', name: 'Más', context_type: 'project' }];
    let resto = diferido();
    d.cargarChats = async (p, archivados, { alPrimeraPagina } = {}) => {
      alPrimeraPagina?.(primeros);
      await resto.p;
      return todos;
    };
    const { result } = montar();
    await asentar();
    expect(result.current.chats.map((c) => c.id)).toEqual(['c1']);
    expect(result.current.titulos).toEqual({ c1: 'Ventas' });
    // only a whole list is kept for an offline start
    expect(cacheActual().threads).toEqual([]);
    resto.resolver();
    await asentar();
    expect(result.current.chats.map((c) => c.id)).toEqual(['c1', 'c2']);
    expect(cacheActual().threads.map((c) => c.id)).toEqual(['c1', 'c2']);

    // Later loads: the first page of a reload never replaces the list shown.
    resto = diferido();
    const recarga = result.current.cargarLista();
    await asentar();
    expect(result.current.chats.map((c) => c.id)).toEqual(['c1', 'c2']);
    resto.resolver();
    await act(() => recarga);
  });

  test.each([
    ['idle, list loaded and its channel joined', async () => {}, 0],
    [
      'the list channel dropped',
      async () => {
        d.alEstadoLista('CLOSED');
      },
      1,
    ],
    [
      'the last load failed',
      async (m) => {
        d.cargarChats = async () => {
          throw new TypeError('Failed to fetch');
        };
        await act(() => m.cargarLista());
      },
      1,
    ],
    [
      'a queued text went out',
      async () => {
        encolarEnvio({ id: 'q1', threadId: 'c1', content: 'hola' });
      },
      1,
    ],
  ])('outbox pass, %s', async (_, preparar, cargas) => {
    const { result } = montar();
    await asentar();
    act(() => d.alEstadoLista('SUBSCRIBED'));
    await preparar(result.current);
    d.cargarChats = vi.fn(async () => d.chats);
    await pasarBandeja();
    expect(d.cargarChats).toHaveBeenCalledTimes(cargas);
  });

  test('after a company switch the outbox pass reloads the list as the current company', async () => {
    const { rerender } = montar();
    await asentar();
    rerender({ p: { ...perfil, institutionId: 'i2' } });
    await asentar();
    d.cargarChats = vi.fn(async () => d.chats);
    encolarEnvio({ id: 'q1', threadId: 'c1', content: 'hola' });
    await pasarBandeja();
    expect(d.cargarChats.mock.calls.map(([p]) => p.institutionId)).toEqual(['i2']);
  });

  test('the list channel joined again after a drop reloads the list once', async () => {
    const { result } = montar();
    await asentar();
    act(() => d.alEstadoLista('SUBSCRIBED'));
    d.cargarChats = vi.fn(async () => [...d.chats, { id: 'c2', name: 'Nuevo', context_type: 'project' }]);
    act(() => d.alEstadoLista('CHANNEL_ERROR'));
    act(() => d.alEstadoLista('SUBSCRIBED'));
    await act(() => new Promise((r) => setTimeout(r, 200)));
    await asentar();
    expect(d.cargarChats).toHaveBeenCalledTimes(1);
    expect(result.current.chats.map((c) => c.id)).toEqual(['c1', 'c2']);
  });
});

test('a failed read marking at opening keeps the live rows and raises no offline banner', async () => {
  const { result } = montar();
  await asentar();
  d.marcarLeido = async () => {
    throw Object.assign(new Error('permission denied'), { code: '42501' });
  };
  act(() => result.current.abrirChat(chat));
  await asentar();
  expect(result.current.mensajes.map((m) => m.id)).toEqual(['m1']);
  expect(result.current.offline).toBe(false);
});

test("opening another chat never pairs it with the last chat's rows", async () => {
  const otro = { id: 'c2', name: 'Compras', context_type: 'project', active: true };
  d.chats = [chat, otro];
  d.pagina = async (id) => [{ ...fila(id === 'c2' ? 'n1' : 'm1', '2026-01-01T10:00:00Z'), thread_id: id }];
  const { result } = montar();
  await asentar();
  act(() => result.current.abrirChat(chat));
  await asentar();
  expect(result.current.mensajes.map((m) => m.id)).toEqual(['m1']);
  // Each state the screen may be drawn from: the new chat must not show the old chat's rows
  // (a render of them, and the forced layout that scrolls them, before the new chat's loads go).
  const { almacen } = result.current;
  const mezclas = [];
  const dejar = almacen.suscribir(() => {
    const c = almacen.leer().conversacion;
    if (c.chatAbierto?.id === 'c2' && c.mensajes.some((m) => m.thread_id === 'c1')) mezclas.push(c.mensajes.length);
  });
  act(() => result.current.abrirChat(otro));
  await asentar();
  dejar();
  expect(mezclas).toEqual([]);
  expect(result.current.mensajes.map((m) => m.id)).toEqual(['n1']);
});

test('a text on its way stays in its chat when the user leaves and comes back before the answer, and is stored once', async () => {
  const otro = { id: 'c2', name: 'Compras', context_type: 'project', active: true };
  d.chats = [chat, otro];
  d.pagina = async (id) => (id === 'c1' ? [fila('m1', '2026-01-01T10:00:00Z')] : []);
  const { result } = montar();
  await asentar();
  act(() => result.current.abrirChat(chat));
  await asentar();
  const respuesta = diferido();
  d.enviarMensaje = vi.fn((p, chatId, texto, r, id) =>
    respuesta.p.then(() => ({ ...fila(id, '2026-01-01T11:00:00Z'), sender_id: 'u1', content: texto })),
  );
  act(() => result.current.cambiarTexto('en camino'));
  let envio;
  act(() => {
    envio = result.current.enviarDesdeComposer();
  });
  const vistas = () => result.current.filas.map((f) => [f.content, Boolean(f.metadata?.pending)]);
  act(() => result.current.abrirChat(otro));
  await asentar();
  expect(vistas()).toEqual([]);
  // Back before the answer: the chat's load does not hold it yet, the row still shows.
  act(() => result.current.abrirChat(chat));
  expect(vistas()).toEqual([['en camino', true]]);
  await asentar();
  expect(vistas()).toEqual([
    ['m1', false],
    ['en camino', true],
  ]);
  await act(async () => {
    respuesta.resolver();
    await envio;
  });
  expect(vistas()).toEqual([
    ['m1', false],
    ['en camino', false],
  ]);
  expect(d.enviarMensaje).toHaveBeenCalledTimes(1);
  // Stored, or gone to the outbox: the next visit shows what the chat's load and the outbox say.
  act(() => result.current.abrirChat(otro));
  await asentar();
  act(() => result.current.abrirChat(chat));
  expect(vistas()).toEqual([]);
});

test('a text of the last user still on its way never shows to the next user of the window', async () => {
  const { result, rerender } = montar();
  await asentar();
  act(() => result.current.abrirChat(chat));
  await asentar();
  const respuesta = diferido();
  d.enviarMensaje = () => respuesta.p;
  act(() => result.current.cambiarTexto('de Lucía'));
  act(() => {
    result.current.enviarDesdeComposer();
  });
  expect(result.current.filas.map((f) => f.content)).toEqual(['m1', 'de Lucía']);
  rerender({ p: { userId: 'u9', displayName: 'Martín', institutionId: 'i1' } });
  await asentar();
  act(() => result.current.abrirChat(chat));
  expect(result.current.filas.map((f) => f.content)).toEqual(['m1']);
  await asentar();
  expect(result.current.filas.map((f) => f.content)).toEqual(['m1']);
});

test('a second send trigger while the first is in flight is ignored', async () => {
  const { result } = montar();
  await asentar();
  act(() => result.current.abrirChat(chat));
  await asentar();
  const lento = diferido();
  d.ejecutarComando = vi.fn(() => lento.p);
  act(() => result.current.cambiarTexto('/celebrar'));
  let a;
  let b;
  act(() => {
    a = result.current.enviarDesdeComposer();
    b = result.current.enviarDesdeComposer();
  });
  lento.resolver(fila('sys', '2026-01-01T11:00:00Z'));
  await act(() => Promise.all([a, b]));
  expect(d.ejecutarComando).toHaveBeenCalledTimes(1);
  expect(result.current.texto).toBe('');
});

test('a text sent without network waits as a pending row and stays visible after a reload', async () => {
  const { result } = montar();
  await asentar();
  act(() => result.current.abrirChat(chat));
  await asentar();
  d.enviarMensaje = async () => {
    throw new TypeError('Failed to fetch');
  };
  act(() => result.current.cambiarTexto('hola sin red'));
  await act(() => result.current.enviarDesdeComposer());
  expect(cacheActual().queue.map((e) => e.content)).toEqual(['hola sin red']);
  expect(result.current.offline).toBe(true);
  expect(result.current.texto).toBe('');
  const pendiente = () => result.current.filas.find((f) => f.metadata?.pending);
  expect(pendiente()?.content).toBe('hola sin red');
  // a realtime reload brings a newer page: the queued text is still shown
  d.pagina = async () => [fila('m1', '2026-01-01T10:00:00Z'), fila('m2', '2026-01-01T10:30:00Z')];
  await act(() => result.current.cargarConversacion(chat));
  expect(result.current.filas.map((f) => f.id)).toEqual(['m1', 'm2', pendiente().id]);
});

test('a queued text the outbox stores while a reload is on its way stays when that reload answers without it', async () => {
  const { result } = montar();
  await asentar();
  act(() => result.current.abrirChat(chat));
  await asentar();
  d.enviarMensaje = async () => {
    throw new TypeError('Failed to fetch');
  };
  act(() => result.current.cambiarTexto('desde la bandeja'));
  await act(() => result.current.enviarDesdeComposer());
  const recarga = diferido();
  d.pagina = () => recarga.p;
  const cargando = result.current.cargarConversacion(chat);
  d.enviarMensaje = async (p, chatId, texto, r, id) => ({
    ...fila(id, '2026-01-01T11:00:00Z'),
    sender_id: 'u1',
    content: texto,
  });
  await act(async () => {
    window.dispatchEvent(new Event('online'));
    await new Promise((r) => setTimeout(r, 0));
  });
  await asentar();
  expect(cacheActual().queue).toEqual([]);
  const vistas = () => result.current.filas.map((f) => [f.content, Boolean(f.metadata?.pending)]);
  expect(vistas()).toEqual([
    ['m1', false],
    ['desde la bandeja', false],
  ]);
  await act(async () => {
    recarga.resolver([fila('m1', '2026-01-01T10:00:00Z')]);
    await cargando;
  });
  expect(vistas()).toEqual([
    ['m1', false],
    ['desde la bandeja', false],
  ]);
});

test('editing or deleting a pending row changes the outbox, not the backend', async () => {
  const { result } = montar();
  await asentar();
  act(() => result.current.abrirChat(chat));
  await asentar();
  d.enviarMensaje = async () => {
    throw new TypeError('Failed to fetch');
  };
  d.editarMensaje = vi.fn(async () => {});
  for (const texto of ['primero', 'segundo']) {
    act(() => result.current.cambiarTexto(texto));
    await act(() => result.current.enviarDesdeComposer());
  }
  const pendiente = (texto) => result.current.filas.find((f) => f.metadata?.pending && f.content === texto);
  await act(() => result.current.accionMensaje(pendiente('primero'), 'edit'));
  act(() => result.current.setConfirmacion({ ...result.current.confirmacion, value: 'primero, corregido' }));
  await act(() => result.current.confirmarAccion());
  await act(() => result.current.accionMensaje(pendiente('segundo'), 'delete'));
  await act(() => result.current.confirmarAccion());
  expect(d.editarMensaje).not.toHaveBeenCalled();
  expect(cacheActual().queue.map((e) => e.content)).toEqual(['primero, corregido']);
  expect(result.current.filas.filter((f) => f.metadata?.pending).map((f) => f.content)).toEqual(['primero, corregido']);
  expect(result.current.confirmacion).toBeNull();
  expect(toasts).toEqual([]);
});

test('sends in two chats that fail late are queued each under the id it was sent with', async () => {
  const { result } = montar();
  await asentar();
  const otro = { ...chat, id: 'c2', name: 'Compras' };
  const envios = [];
  d.enviarMensaje = (p, chatId, texto, r, id) =>
    new Promise((ok, mal) => {
      envios.push({ texto, id, ok, mal });
    });
  // Opens the chat (its draft comes back), types `texto` when given, and presses Enter.
  const enviarEn = async (c, texto) => {
    act(() => result.current.abrirChat(c));
    await asentar();
    if (texto !== undefined) act(() => result.current.cambiarTexto(texto));
    const envio = {};
    act(() => {
      envio.fin = result.current.enviarDesdeComposer();
    });
    return envio;
  };
  // The network hangs on the first send; the user goes on in another chat.
  const a = await enviarEn(chat, 'para ventas');
  const b = await enviarEn(otro, 'para compras');
  const sinRed = new TypeError('Failed to fetch');
  envios[0].mal(sinRed);
  await act(() => a.fin);
  envios[1].mal(sinRed);
  await act(() => b.fin);
  expect(envios[0].id).not.toBe(envios[1].id);
  expect(cacheActual().queue.map((e) => [e.threadId, e.content, e.id])).toEqual([
    ['c1', 'para ventas', envios[0].id],
    ['c2', 'para compras', envios[1].id],
  ]);

  // A refusal whose text may have been stored after all: the text stays as a refused
  // bubble, and its retry, after a visit to another chat, goes out under the same id.
  const c = await enviarEn(chat, 'otra vez');
  envios[2].mal(Object.assign(new Error('upstream'), { status: 502 }));
  await act(() => c.fin);
  expect(result.current.rechazados.map((x) => [x.content, x.id])).toEqual([['otra vez', envios[2].id]]);
  const otraCosa = await enviarEn(otro, 'nada');
  envios[3].ok({ ...fila(envios[3].id, '2026-01-01T11:00:00Z'), thread_id: 'c2' });
  await act(() => otraCosa.fin);
  act(() => result.current.reintentarRechazado(result.current.rechazados[0]));
  // The outbox sends what waits before it (the two queued above) first.
  const reenvio = await act(() =>
    vi.waitFor(() => {
      for (const x of envios.slice(4))
        if (!x.hecho) {
          x.hecho = true;
          x.ok({ ...fila(x.id, '2026-01-01T11:01:00Z'), content: x.texto });
        }
      const r = envios.slice(4).find((x) => x.texto === 'otra vez');
      if (!r) throw new Error('not sent again yet');
      return r;
    }),
  );
  expect(reenvio.id).toBe(envios[2].id);
});

describe('a pending text edited or deleted while the outbox is sending', () => {
  // Two texts queued without a network; then the outbox's pass hangs on the first.
  async function dosEnCola() {
    const { result } = montar();
    await asentar();
    act(() => result.current.abrirChat(chat));
    await asentar();
    d.enviarMensaje = async () => {
      throw new TypeError('Failed to fetch');
    };
    for (const texto of ['primero', 'segundo']) {
      act(() => result.current.cambiarTexto(texto));
      await act(() => result.current.enviarDesdeComposer());
    }
    const pendientes = ['primero', 'segundo'].map((t) =>
      result.current.filas.find((f) => f.metadata?.pending && f.content === t),
    );
    const enCamino = diferido();
    const llamadas = [];
    d.enviarMensaje = vi.fn(async (p, chatId, texto, r, id) => {
      llamadas.push(texto);
      if (llamadas.length === 1) await enCamino.p;
      return { ...fila(id, '2026-01-01T11:00:00Z'), sender_id: 'u1', content: texto };
    });
    d.editarMensaje = vi.fn(async () => {});
    d.borrarMensaje = vi.fn(async () => {});
    window.dispatchEvent(new Event('online'));
    await asentar();
    expect(llamadas).toEqual(['primero']);
    return { result, pendientes, enCamino, llamadas };
  }

  test.each([
    ['edit', 'the text on its way', 0, ['primero', 'segundo'], 'editarMensaje'],
    ['delete', 'the text on its way', 0, ['primero', 'segundo'], 'borrarMensaje'],
    ['edit', 'a text waiting behind it', 1, ['primero', 'corregido'], null],
    ['delete', 'a text waiting behind it', 1, ['primero'], null],
  ])('%s of %s', async (accion, _, cual, enviados, alBackend) => {
    const { result, pendientes, enCamino, llamadas } = await dosEnCola();
    const pendiente = pendientes[cual];
    await act(() => result.current.accionMensaje(pendiente, accion));
    if (accion === 'edit')
      act(() => result.current.setConfirmacion({ ...result.current.confirmacion, value: 'corregido' }));
    let confirmado;
    act(() => {
      confirmado = result.current.confirmarAccion();
    });
    enCamino.resolver();
    await act(() => confirmado);
    await asentar();
    expect(llamadas).toEqual(enviados);
    for (const f of ['editarMensaje', 'borrarMensaje']) {
      if (f !== alBackend) expect(d[f]).not.toHaveBeenCalled();
    }
    if (alBackend) {
      // what was finally stored is corrected or removed
      expect(d[alBackend]).toHaveBeenCalledTimes(1);
      expect(d[alBackend].mock.calls[0][0]).toMatchObject({ id: pendiente.id, content: 'primero' });
      if (accion === 'edit') expect(d.editarMensaje.mock.calls[0][2]).toBe('corregido');
    }
    expect(cacheActual().queue).toEqual([]);
    expect(result.current.confirmacion).toBeNull();
    expect(toasts).toEqual([]);
  });

  test('a deletion cancelled while its text is on its way changes nothing', async () => {
    const { result, pendientes, enCamino } = await dosEnCola();
    await act(() => result.current.accionMensaje(pendientes[0], 'delete'));
    let confirmado;
    act(() => {
      confirmado = result.current.confirmarAccion();
    });
    act(() => result.current.setConfirmacion(null));
    enCamino.resolver();
    await act(() => confirmado);
    await asentar();
    expect(d.borrarMensaje).not.toHaveBeenCalled();
    expect(result.current.filas.map((f) => f.content)).toEqual(['m1', 'primero', 'segundo']);
    expect(toasts).toEqual([]);
  });
});

describe('drafts belong to the user who typed them', () => {
  const martin = { userId: 'u2', displayName: 'Martín', institutionId: 'i1' };
  const otro = { ...chat, id: 'c2', name: 'Compras' };
  // How the window stops showing Lucía before Martín is signed in in it.
  test.each([
    ['the window signs itself out (another account, a refused renewal, a sign-out elsewhere)', 'vaciar'],
    ['the signed-in user changes without an emptied screen between', 'directo'],
  ])('%s: Martín sees none of her drafts and Enter sends none of them', async (_c, como) => {
    d.chats = [chat, otro];
    const { result, rerender } = montar();
    await asentar();
    for (const [c, texto] of [
      [otro, 'nota privada de Lucía'],
      [chat, 'borrador de Lucía'],
    ]) {
      act(() => result.current.abrirChat(c));
      await asentar();
      act(() => result.current.cambiarTexto(texto));
    }
    if (como === 'vaciar') {
      act(() => result.current.vaciar());
      rerender({ p: null });
      await asentar();
    }
    rerender({ p: martin });
    await asentar();
    d.enviarMensaje = vi.fn(d.enviarMensaje);
    for (const c of [chat, otro]) {
      act(() => result.current.abrirChat(c));
      await asentar();
      expect(result.current.texto).toBe('');
      await act(() => result.current.enviarDesdeComposer());
    }
    expect(d.enviarMensaje).not.toHaveBeenCalled();
    expect(result.current.filas.some((f) => /Lucía/.test(f.content))).toBe(false);
  });
});

// What a feature asks for one session is checked against the window's session when it answers.
test.each([
  ['holds while nothing changes', [], true],
  ['holds when the same user renews her profile or switches company', [{ ...perfil, institutionId: 'i2' }], true],
  ['ends when she signs out', [null], false],
  ['ends when another user signs in', [null, { userId: 'u2', displayName: 'Martín', institutionId: 'i1' }], false],
  ['ends when she signs out and in again', [null, { ...perfil }], false],
  // Her sign-out empties the window first and waits for the backend before the profile goes.
  ['ends when the window is emptied for a sign-out still under way', ['vaciado'], false],
])('the session a request was made for %s', async (_c, despues, sigue) => {
  const { result, rerender } = montar();
  await asentar();
  const vigente = sesionVigente(result.current.almacen);
  for (const p of despues) {
    if (!p || p === 'vaciado') act(() => result.current.vaciar());
    if (p !== 'vaciado') rerender({ p });
    await asentar();
  }
  expect(vigente()).toBe(sigue);
  expect(sesionVigente(result.current.almacen)()).toBe(true);
});

describe('the program ends while texts are on their way', () => {
  // Sends `textos` in the open chat; each waits for the answer the test gives it.
  async function enCamino(textos) {
    const { result } = montar();
    await asentar();
    act(() => result.current.abrirChat(chat));
    await asentar();
    const envios = [];
    d.enviarMensaje = (p, chatId, texto, r, id) =>
      new Promise((ok, mal) =>
        envios.push({ texto, id, ok: () => ok({ ...fila(id, '2026-01-01T11:00:00Z'), content: texto }), mal }),
      );
    const fines = [];
    for (const texto of textos) {
      act(() => result.current.cambiarTexto(texto));
      act(() => {
        fines.push(result.current.enviarDesdeComposer());
      });
    }
    await asentar();
    return { result, envios, fines };
  }
  const enCola = () => cacheActual().queue.map((e) => e.content);

  test('they are in the outbox, in the order sent, before the page tells the program it may end', async () => {
    const { envios, fines } = await enCamino(['uno', 'dos']);
    const cierre = prepararCierre();
    await act(async () => {});
    // Only the first has gone out (texts of a chat leave one after another): both are queued.
    expect(envios.map((x) => x.texto)).toEqual(['uno']);
    expect(cacheActual().queue.map((e) => [e.content, e.threadId])).toEqual([
      ['uno', 'c1'],
      ['dos', 'c1'],
    ]);
    // Answered within the wait: each stored text leaves the outbox again, and the close goes on.
    await act(async () => {
      envios[0].ok();
      await vi.waitFor(() => expect(envios).toHaveLength(2));
      envios[1].ok();
      await Promise.all(fines);
      await cierre;
    });
    expect(enCola()).toEqual([]);
  });

  // How the text's send ends while the program waits for it, and what the next start finds.
  test.each([
    ['stored', (x) => x.ok(), [], []],
    ['failed for want of network', (x) => x.mal(new TypeError('Failed to fetch')), ['hola'], []],
    ['refused for good', (x) => x.mal({ status: 403, code: '42501' }), [], ['hola']],
    ['never answered', () => {}, ['hola'], []],
  ])('%s within the wait: the next start finds it queued or refused, once', async (_c, acabar, cola, rechazados) => {
    const { result, envios } = await enCamino(['hola']);
    let fin;
    act(() => {
      fin = result.current.guardarEnCaminoAlCerrar('u1', 200);
    });
    await act(async () => {});
    expect(enCola()).toEqual(['hola']);
    await act(async () => {
      acabar(envios[0]);
      await fin;
    });
    expect(enCola()).toEqual(cola);
    expect(cacheActual().rejected.map((e) => e.content)).toEqual(rechazados);
    if (cola.length) expect(cacheActual().queue[0].id).toBe(envios[0].id);
  });

  test("another user's texts are not put in this user's outbox", async () => {
    const { result } = await enCamino(['de Lucía']);
    await act(() => result.current.guardarEnCaminoAlCerrar('u2', 10));
    expect(enCola()).toEqual([]);
  });
});

test('a command that fails is not queued and keeps the text', async () => {
  const { result } = montar();
  await asentar();
  act(() => result.current.abrirChat(chat));
  await asentar();
  d.ejecutarComando = async () => {
    throw new TypeError('Failed to fetch');
  };
  act(() => result.current.cambiarTexto('/up'));
  await act(() => result.current.enviarDesdeComposer());
  expect(cacheActual().queue).toEqual([]);
  expect(result.current.texto).toBe('/up');
  expect(toasts).toEqual(['The command could not be completed. Your text remains in the box.']);
});

test('a burst of message events: the first reloads at once, the rest once more at the window’s end; read marked once, 250 ms after', async () => {
  const { result } = montar();
  await asentar();
  act(() => result.current.abrirChat(chat));
  await asentar();
  d.pagina = vi.fn(async () => [fila('m1', '2026-01-01T10:00:00Z')]);
  d.marcarLeido = vi.fn(async () => {});
  d.alMensaje();
  expect(d.pagina).toHaveBeenCalledTimes(1);
  for (let i = 0; i < 4; i++) d.alMensaje();
  expect(d.pagina).toHaveBeenCalledTimes(1);
  await act(() => vi.waitFor(() => expect(d.pagina).toHaveBeenCalledTimes(2)));
  expect(d.marcarLeido).toHaveBeenCalledTimes(0);
  await act(() => vi.waitFor(() => expect(d.marcarLeido).toHaveBeenCalledTimes(1)));
  await act(() => new Promise((r) => setTimeout(r, 400)));
  expect(d.pagina).toHaveBeenCalledTimes(2);
  expect(d.marcarLeido).toHaveBeenCalledTimes(1);
});

describe('delivery', () => {
  const insercion = (f) => ({ eventType: 'INSERT', new: f });
  const ids = (r) => r.current.filas.map((f) => f.id);

  test('rows of a burst show from their events in time order, and the reloads that follow keep that order and mark read once', async () => {
    const { result } = montar();
    await asentar();
    act(() => result.current.abrirChat(chat));
    await asentar();
    const nuevas = [
      fila('m2', '2026-01-01T10:01:00Z'),
      fila('m3', '2026-01-01T10:02:00Z'),
      fila('m4', '2026-01-01T10:03:00Z'),
    ];
    const lenta = diferido();
    d.pagina = vi.fn(() => lenta.p);
    d.marcarLeido = vi.fn(async () => {});
    // Events may arrive out of order; the reload answers later.
    act(() => {
      for (const f of [nuevas[1], nuevas[0], nuevas[2]]) d.alMensaje(insercion(f));
    });
    expect(ids(result)).toEqual(['m1', 'm2', 'm3', 'm4']);
    const mostradas = result.current.filas;
    lenta.resolver([fila('m1', '2026-01-01T10:00:00Z'), ...nuevas]);
    await act(() => vi.waitFor(() => expect(d.marcarLeido).toHaveBeenCalledTimes(1)));
    await act(() => new Promise((r) => setTimeout(r, 400)));
    expect(ids(result)).toEqual(['m1', 'm2', 'm3', 'm4']);
    // The reload brought the same rows: the bubbles keep their objects and draw no more.
    expect(result.current.filas.every((f, i) => f === mostradas[i])).toBe(true);
    expect(d.pagina).toHaveBeenCalledTimes(2);
    expect(d.marcarLeido).toHaveBeenCalledTimes(1);
  });

  test('one message received costs one reload and one read mark, as before; the reload’s answer wins over the event’s row', async () => {
    const { result } = montar();
    await asentar();
    act(() => result.current.abrirChat(chat));
    await asentar();
    d.pagina = vi.fn(async () => [
      fila('m1', '2026-01-01T10:00:00Z'),
      { ...fila('m2', '2026-01-01T10:01:00Z'), content: 'del servidor' },
    ]);
    d.marcarLeido = vi.fn(async () => {});
    act(() => d.alMensaje(insercion({ ...fila('m2', '2026-01-01T10:01:00Z'), content: 'del evento' })));
    expect(result.current.filas.at(-1).content).toBe('del evento');
    await act(() => vi.waitFor(() => expect(d.marcarLeido).toHaveBeenCalledTimes(1)));
    await act(() => new Promise((r) => setTimeout(r, 400)));
    expect(result.current.filas.at(-1).content).toBe('del servidor');
    expect(d.pagina).toHaveBeenCalledTimes(1);
    expect(d.marcarLeido).toHaveBeenCalledTimes(1);
    // A row of another chat, or a removal, is left to the reload.
    act(() => d.alMensaje({ eventType: 'INSERT', new: { ...fila('x', '2026-01-01T10:05:00Z'), thread_id: 'c2' } }));
    act(() => d.alMensaje({ eventType: 'DELETE', old: { id: 'm2' } }));
    expect(ids(result)).toEqual(['m1', 'm2']);
  });

  const m1 = fila('m1', '2026-01-01T10:00:00Z');
  const m2 = fila('m2', '2026-01-01T10:01:00Z');
  const m3 = fila('m3', '2026-01-01T10:02:00Z');
  const m2editado = { ...m2, content: 'editado' };
  test.each([
    ['a second message', insercion(m3), [m1, m2, m3]],
    ['an edit', { eventType: 'UPDATE', new: m2editado }, [m1, m2editado]],
  ])(
    '%s arriving while the last event’s reload is on its way is never taken back by that reload’s answer',
    async (_n, cambio, servidor) => {
      const { result } = montar();
      await asentar();
      act(() => result.current.abrirChat(chat));
      await asentar();
      const recargas = [];
      d.pagina = vi.fn(() => {
        const x = diferido();
        recargas.push(x);
        return x.p;
      });
      const vistas = () => result.current.filas.map((f) => `${f.id}:${f.content}`);
      const esperado = servidor.map((f) => `${f.id}:${f.content}`);
      act(() => d.alMensaje(insercion(m2)));
      expect(recargas).toHaveLength(1);
      act(() => d.alMensaje(cambio));
      expect(vistas()).toEqual(esperado);
      const estados = [];
      const dejar = result.current.almacen.suscribir(() => estados.push(vistas()));
      // The first reload read the table before the second change: its answer lacks it.
      await act(async () => {
        recargas[0].resolver([m1, m2]);
        await new Promise((r) => setTimeout(r, 0));
      });
      await act(() => vi.waitFor(() => expect(recargas).toHaveLength(2)));
      await act(async () => {
        recargas[1].resolver(servidor);
        await new Promise((r) => setTimeout(r, 0));
      });
      dejar();
      expect(estados.length).toBeGreaterThan(0);
      expect(estados.filter((e) => JSON.stringify(e) !== JSON.stringify(esperado))).toEqual([]);
      expect(vistas()).toEqual(esperado);
    },
  );

  test('a message sent and deleted while a reload is on its way does not come back with that reload’s answer', async () => {
    const { result } = montar();
    await asentar();
    act(() => result.current.abrirChat(chat));
    await asentar();
    const recargas = [];
    d.pagina = vi.fn(() => {
      const x = diferido();
      recargas.push(x);
      return x.p;
    });
    act(() => d.alMensaje(insercion(m2)));
    act(() => d.alMensaje(insercion(m3)));
    act(() => d.alMensaje({ eventType: 'DELETE', old: { id: 'm3' } }));
    await act(async () => {
      recargas[0].resolver([m1, m2]);
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(result.current.filas.map((f) => f.id)).toEqual(['m1', 'm2']);
  });

  test('the sender’s own text stored while a reload is on its way stays when that reload answers without it', async () => {
    const { result } = montar();
    await asentar();
    act(() => result.current.abrirChat(chat));
    await asentar();
    const recargas = [];
    d.pagina = vi.fn(() => {
      const x = diferido();
      recargas.push(x);
      return x.p;
    });
    act(() => d.alMensaje(insercion(m2)));
    act(() => result.current.cambiarTexto('mío'));
    await act(() => result.current.enviarDesdeComposer());
    const vistas = () => result.current.filas.map((f) => [f.content, Boolean(f.metadata?.pending)]);
    expect(vistas()).toEqual([
      ['m1', false],
      ['m2', false],
      ['mío', false],
    ]);
    await act(async () => {
      recargas[0].resolver([m1, m2]);
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(vistas()).toEqual([
      ['m1', false],
      ['m2', false],
      ['mío', false],
    ]);
  });

  test('the sender’s text shows before the backend answers, texts sent in a row are stored in that order, and a refused one stays as a refused bubble', async () => {
    const { result } = montar();
    await asentar();
    act(() => result.current.abrirChat(chat));
    await asentar();
    const respuestas = [];
    const orden = [];
    d.enviarMensaje = (p, chatId, texto, r, id) => {
      orden.push(texto);
      const x = diferido();
      respuestas.push(x);
      return x.p.then((mal) => {
        if (mal) throw mal;
        return { ...fila(id, `2026-01-01T11:0${orden.indexOf(texto)}:00Z`), sender_id: 'u1', content: texto };
      });
    };
    const envios = [];
    for (const texto of ['uno', 'dos', 'tres']) {
      act(() => result.current.cambiarTexto(texto));
      act(() => {
        envios.push(result.current.enviarDesdeComposer());
      });
    }
    // All three show at once, the box is free, and only the first has gone out.
    expect(result.current.filas.slice(1).map((f) => [f.content, f.metadata?.pending])).toEqual([
      ['uno', true],
      ['dos', true],
      ['tres', true],
    ]);
    expect(result.current.texto).toBe('');
    await act(async () => {});
    expect(orden).toEqual(['uno']);
    await act(async () => {
      respuestas[0].resolver();
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(orden).toEqual(['uno', 'dos']);
    await act(async () => {
      respuestas[1].resolver({ status: 403, code: '42501', message: 'denied' });
      await new Promise((r) => setTimeout(r, 0));
    });
    await act(async () => {
      respuestas[2].resolver();
      await Promise.all(envios);
    });
    expect(orden).toEqual(['uno', 'dos', 'tres']);
    expect(result.current.filas.slice(1).map((f) => [f.content, Boolean(f.metadata?.pending)])).toEqual([
      ['uno', false],
      ['tres', false],
    ]);
    expect(result.current.rechazados.map((x) => x.content)).toEqual(['dos']);
    expect(cacheActual().rejected.map((x) => x.content)).toEqual(['dos']);
    expect(toasts).toEqual(['Something went wrong. Previously saved data is safe. Try again or send diagnostics.']);
  });
});

test('a lone event runs at once; events arriving without pause run once per window, with the latest arguments', () => {
  vi.useFakeTimers();
  try {
    const llamadas = [];
    const f = unaVezPorVentana((x) => llamadas.push([Date.now(), x]), 120);
    const inicio = Date.now();
    for (let i = 0; i < 12; i++) {
      f(i);
      vi.advanceTimersByTime(50);
    }
    expect(llamadas.map(([t, x]) => [t - inicio, x])).toEqual([
      [0, 0],
      [120, 2],
      [240, 4],
      [360, 7],
      [480, 9],
      [600, 11],
    ]);
    f(99);
    f.cancelar();
    vi.advanceTimersByTime(500);
    expect(llamadas).toHaveLength(6);
    // After a quiet window, the next one runs at once again, and alone.
    f(100);
    vi.advanceTimersByTime(500);
    expect(llamadas.slice(6).map(([t, x]) => [t - inicio, x])).toEqual([[1100, 100]]);
  } finally {
    vi.useRealTimers();
  }
});

test('typing goes out at most once per 1,500 ms; others’ names show, one’s own never', async () => {
  const { result } = montar();
  await asentar();
  act(() => result.current.abrirChat(chat));
  await asentar();
  const ahora = vi.spyOn(Date, 'now');
  try {
    ahora.mockReturnValue(10_000);
    act(() => result.current.cambiarTexto('h'));
    ahora.mockReturnValue(11_000);
    act(() => result.current.cambiarTexto('ho'));
    ahora.mockReturnValue(11_501);
    act(() => result.current.cambiarTexto('hol'));
    expect(d.escritos).toEqual(['u1', 'u1']);
  } finally {
    ahora.mockRestore();
  }
  act(() => d.alNombre('Lucía'));
  expect(result.current.escribiendo).toBe('');
  act(() => d.alNombre('Ana'));
  expect(result.current.escribiendo).toBe('Ana');
});

describe('features plugged into the core', () => {
  // A feature that records what the core asks of it, in order.
  function funcion(id, diario, extra = {}) {
    return {
      id,
      estadoInicial: (previo) => ({ deLista: previo?.deLista ?? 0, delChat: null }),
      cargarConversacion: async (c) => {
        diario.push(`${id}:cargar:${c.id}`);
        return { delChat: c.id };
      },
      alCambiarChat: (c) => {
        diario.push(`${id}:abre:${c?.id ?? '-'}`);
        return () => diario.push(`${id}:cierra:${c?.id ?? '-'}`);
      },
      ...extra,
    };
  }

  test('hooks run in registration order; each slice is reset on chat change, keeping what the feature keeps', async () => {
    const diario = [];
    const { result } = montar([funcion('uno', diario), funcion('dos', diario)]);
    await asentar();
    const extras = () => result.current.almacen.leer().funciones;
    act(() => result.current.tablero.contexto('uno').poner({ deLista: 7, delChat: 'viejo' }));
    act(() => result.current.abrirChat(chat));
    await asentar();
    expect(diario).toEqual([
      'uno:abre:-',
      'dos:abre:-',
      'uno:cierra:-',
      'dos:cierra:-',
      'uno:abre:c1',
      'dos:abre:c1',
      'uno:cargar:c1',
      'dos:cargar:c1',
    ]);
    expect(extras().uno).toEqual({ deLista: 7, delChat: 'c1' });
    act(() => result.current.setChatAbierto(null));
    expect(extras().uno).toEqual({ deLista: 7, delChat: null });
    act(() => result.current.vaciar());
    expect(extras().uno).toEqual({ deLista: 0, delChat: null });
  });

  test('a feature load answered after another chat opened is not applied', async () => {
    const lenta = diferido();
    const otro = { ...chat, id: 'c2', name: 'Otro' };
    const { result } = montar([
      funcion('uno', [], {
        cargarConversacion: (c) => (c.id === 'c1' ? lenta.p : Promise.resolve({ delChat: c.id })),
      }),
    ]);
    await asentar();
    act(() => result.current.abrirChat(chat));
    await asentar();
    act(() => result.current.abrirChat(otro));
    await asentar();
    lenta.resolver({ delChat: 'c1' });
    await asentar();
    expect(result.current.almacen.leer().funciones.uno.delChat).toBe('c2');
  });

  test('a failing feature load leaves the conversation loaded', async () => {
    const { result } = montar([
      funcion('uno', [], {
        cargarConversacion: async () => {
          throw new Error('x');
        },
      }),
    ]);
    await asentar();
    act(() => result.current.abrirChat(chat));
    await asentar();
    expect(result.current.mensajes.map((m) => m.id)).toEqual(['m1']);
    expect(result.current.almacen.leer().funciones.uno.delChat).toBe(null);
  });

  test('send pipeline: the snapshot of the moment of sending reaches despuesDeEnviar with the stored row', async () => {
    const lento = diferido();
    d.enviarMensaje = async (p, chatId, texto, r, id) => {
      await lento.p;
      return { ...fila(id, '2026-01-01T11:00:00Z'), content: texto };
    };
    const vistos = [];
    const { result } = montar([
      funcion('relevo', [], {
        estadoInicial: () => ({ encendido: true }),
        antesDeEnviar: ({ chat: c }, ctx) => ({ encendido: ctx.leer().encendido, chat: c.id }),
        despuesDeEnviar: (f, foto, { chat: c }) => vistos.push([f.content, foto, c.id]),
      }),
    ]);
    await asentar();
    act(() => result.current.abrirChat(chat));
    await asentar();
    act(() => result.current.cambiarTexto('hola'));
    let envio;
    act(() => {
      envio = result.current.enviarDesdeComposer();
    });
    // switched off while the send is under way: the relay still follows the moment of sending
    act(() => result.current.tablero.contexto('relevo').poner({ encendido: false }));
    lento.resolver();
    await act(() => envio);
    expect(vistos).toEqual([['hola', { encendido: true, chat: 'c1' }, 'c1']]);
  });

  test('opening an archived chat turns the show-archived switch on, so the next reload keeps it open', async () => {
    const archivado = { ...chat, id: 'c9', active: false };
    d.cargarChats = async (p, archivados) => (archivados ? [chat, archivado] : [chat]);
    const { result } = montar();
    await asentar();
    act(() => result.current.abrirChat(archivado));
    await asentar();
    await act(() => result.current.cargarLista());
    expect(result.current.verArchivados).toBe(true);
    expect(result.current.chatAbierto?.id).toBe('c9');
  });
});

describe('the frame with a feature filling every slot', async () => {
  const { Profiler } = await import('react');
  const { render, screen, fireEvent, within } = await import('@testing-library/react');
  const { useMensajeriaMarco } = await import('./useMensajeriaMarco.jsx');
  const { funcionCompleta } = await import('../pruebas/funcionCompleta.jsx');
  const t = textosDe('en');

  const bridged = { ...fila('wa', '2026-01-01T10:01:00Z'), metadata: { source: 'whatsapp', voice_note: true } };
  const tarea = { ...fila('tk', '2026-01-01T10:02:00Z'), message_type: 'task', metadata: { task_id: 't1' } };
  const renders = { lista: 0, burbujas: 0, conversacion: 0 };
  let mensajeria;

  function Marco({ funciones }) {
    const x = useMensajeriaMarco({
      perfil,
      idiomaActual: 'en',
      ...t,
      mostrarToast: () => {},
      setPanelActivo: () => {},
      funciones,
    });
    mensajeria = x;
    return (
      <>
        <Profiler
          id="lista"
          onRender={() => {
            renders.lista += 1;
          }}
        >
          {x.columnaLista}
        </Profiler>
        <Profiler
          id="conversacion"
          onRender={() => {
            renders.conversacion += 1;
          }}
        >
          {x.conversacion}
        </Profiler>
        {x.panelNuevo}
        {x.superpuestos}
      </>
    );
  }

  async function montarMarco() {
    const llamadas = [];
    const f = funcionCompleta({ llamadas });
    // Every bubble's first slot counts its bubble's renders.
    const Extras = f.tabla['burbuja.ExtrasMensaje'];
    f.tabla['burbuja.ExtrasMensaje'] = (props) => (
      <Profiler
        id="burbuja"
        onRender={() => {
          renders.burbujas += 1;
        }}
      >
        <Extras {...props} />
      </Profiler>
    );
    d.pagina = async () => [
      fila('m1', '2026-01-01T10:00:00Z'),
      bridged,
      tarea,
      { ...fila('mio', '2026-01-01T10:03:00Z'), sender_id: 'u1' },
    ];
    const r = render(<Marco funciones={[f.entrada]} />);
    await asentar();
    act(() => mensajeria.abrirChat(chat));
    await asentar();
    return { ...r, llamadas, ctx: f.ctx };
  }

  const ranurasDe = (el) => [...el.querySelectorAll('[data-ranura]')].map((x) => x.dataset.ranura);

  test('a company switch closes the chat and forgets the way back of a task chat', async () => {
    const { ctx } = await montarMarco();
    act(() => ctx.m.setChatOrigen({ id: 'c9', name: 'Otra empresa' }));
    act(() => mensajeria.cerrarChat());
    expect(ctx.m.chatAbierto).toBeNull();
    expect(ctx.m.chatOrigen).toBeNull();
  });

  test('every position is drawn, in the order of the screens', async () => {
    const { container } = await montarMarco();
    const burbuja = (id) => ranurasDe(container.querySelector('#message-' + id));
    expect(burbuja('wa')).toEqual([
      'burbuja.ReproductorVoz',
      'burbuja.ExtrasMensaje',
      'burbuja.VistaAdjunto',
      'burbuja.ReconocerWhatsApp',
      'burbuja.BotonesWhatsApp',
      'burbuja.ResultadoWhatsApp',
    ]);
    expect(burbuja('tk')).toEqual([
      'burbuja.ExtrasMensaje',
      'burbuja.AccionesTarea',
      'burbuja.VistaAdjunto',
      'burbuja.BotonesWhatsApp',
      'burbuja.ResultadoWhatsApp',
    ]);
    expect(burbuja('m1')).toEqual([
      'burbuja.ExtrasMensaje',
      'burbuja.VistaAdjunto',
      'burbuja.BotonesWhatsApp',
      'burbuja.ResultadoWhatsApp',
    ]);
    expect(container.querySelector('#message-wa .sender').textContent).toBe('WA Ana');
    const conversacion = container.querySelector('main.conversation');
    expect(ranurasDe(conversacion).filter((n) => !n.startsWith('burbuja.'))).toEqual([
      'BarraFijados',
      'InterruptorWhatsApp',
      'GrabadorVoz',
      'selectorNube',
      'formularioTarea',
    ]);
    expect(conversacion.querySelector('form.composer').firstElementChild.dataset.ranura).toBe('InterruptorWhatsApp');
    expect(conversacion.querySelector('form.composer .send').nextElementSibling.dataset.ranura).toBe('GrabadorVoz');
    expect([...conversacion.querySelectorAll('.filters button')].map((b) => b.textContent)).toEqual([
      'All',
      'Messages',
      t.textoChat('labelTasks'),
      t.textoChat('labelFiles'),
      t.textoChat('chat_filter_log'),
    ]);
    expect(ranurasDe(container).filter((n) => ['panelNuevo', 'superpuestos'].includes(n))).toEqual([
      'panelNuevo',
      'superpuestos',
    ]);
    // the operations' buttons: list search and new chat, header editor, archive and search, composer tools
    for (const nombre of [
      t.textoChat('search_messages'),
      t.textoChat('new_chat'),
      t.textoChat('edit_chat_title'),
      t.textoPlano('attachment'),
      t.textoChat('labelFromSkiro'),
      t.textoChat('actionCreateTask'),
    ]) {
      expect(screen.getAllByLabelText(nombre).length).toBeGreaterThan(0);
    }
    expect(screen.getByText(t.textoPlano('archive'))).toBeTruthy();
  });

  test('a slice change re-renders only the bubbles whose selected value changed; a chat change resets the slice', async () => {
    const { container, ctx } = await montarMarco();
    const texto = (id) => container.querySelector(`#message-${id} [data-ranura="burbuja.ExtrasMensaje"]`).textContent;
    renders.burbujas = 0;
    act(() => ctx.poner({ porFila: { wa: 7 } }));
    expect([texto('m1'), texto('wa')]).toEqual(['burbuja.ExtrasMensaje:0', 'burbuja.ExtrasMensaje:7']);
    expect(renders.burbujas).toBe(1);
    act(() => ctx.poner({ version: 2, vinculos: { c1: { status: 'active' } }, fijados: ['m1'] }));
    expect(texto('m1')).toBe('burbuja.ExtrasMensaje:2');
    expect(container.querySelector('.thread .wa-mark')).toBeTruthy();
    expect(container.querySelector('#message-m1 .actions').textContent).toContain('Unpin');
    act(() => mensajeria.abrirChat({ ...chat, id: 'c2', name: 'Otro' }));
    await asentar();
    expect(ctx.leer()).toMatchObject({
      version: 0,
      porFila: {},
      fijados: [],
      chat: 'c2',
      vinculos: { c1: { status: 'active' } },
    });
  });

  test('typing re-renders neither the list nor the bubbles', async () => {
    const { container } = await montarMarco();
    const caja = container.querySelector('form.composer textarea');
    renders.lista = 0;
    renders.burbujas = 0;
    renders.conversacion = 0;
    for (const v of ['h', 'ho', 'hol', 'hola @']) fireEvent.change(caja, { target: { value: v } });
    await asentar();
    expect(caja.value).toBe('hola @');
    expect(renders.conversacion).toBeGreaterThan(0);
    expect(renders.lista).toBe(0);
    expect(renders.burbujas).toBe(0);
  });

  test('the caret returns to the message box after Reply, a mention and a dialog; Escape cancels, Enter confirms', async () => {
    const { container } = await montarMarco();
    const caja = container.querySelector('form.composer textarea');
    const enBurbuja = (id, texto) =>
      [...container.querySelectorAll(`#message-${id} .actions button`)].find((b) => b.textContent === texto);
    caja.blur();
    fireEvent.click(enBurbuja('m1', 'Reply'));
    await asentar();
    expect(document.activeElement).toBe(caja);
    d.editarMensaje = vi.fn(async () => {});
    fireEvent.click(enBurbuja('mio', 'Edit'));
    const edicion = () => document.querySelector('[role="dialog"] textarea');
    expect(document.activeElement).toBe(edicion());
    fireEvent.keyDown(edicion(), { key: 'Escape' });
    await asentar();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(caja);
    fireEvent.click(enBurbuja('mio', 'Edit'));
    fireEvent.change(edicion(), { target: { value: 'nuevo' } });
    fireEvent.keyDown(edicion(), { key: 'Enter', shiftKey: true });
    expect(d.editarMensaje).not.toHaveBeenCalled();
    fireEvent.keyDown(edicion(), { key: 'Enter' });
    await asentar();
    expect(d.editarMensaje).toHaveBeenCalledWith(expect.objectContaining({ id: 'mio' }), perfil, 'nuevo');
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(caja);
  });

  test('a double click on Confirm runs the deletion once', async () => {
    const { container } = await montarMarco();
    const borrar = [...container.querySelectorAll('#message-mio .actions button')].find(
      (b) => b.textContent === 'Delete',
    );
    const lento = diferido();
    d.borrarMensaje = vi.fn(() => lento.p);
    fireEvent.click(borrar);
    const confirmar = within(screen.getByRole('dialog')).getByText('Confirm');
    fireEvent.click(confirmar);
    fireEvent.click(confirmar);
    expect(confirmar.disabled).toBe(true);
    // Enter in the dialog while it runs does nothing either
    fireEvent.submit(screen.getByRole('dialog'));
    lento.resolver();
    await asentar();
    expect(d.borrarMensaje).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  test('choosing a mention puts the caret back in the message box', async () => {
    d.personas = [{ id: 'u2', name: 'Ana' }];
    const { container } = await montarMarco();
    const caja = container.querySelector('form.composer textarea');
    fireEvent.change(caja, { target: { value: 'hola @A' } });
    const sugerencia = screen.getByText('Ana', { selector: '.mention-list button' });
    sugerencia.focus();
    fireEvent.click(sugerencia);
    await asentar();
    expect(caja.value).toBe('hola @Ana ');
    expect(document.activeElement).toBe(caja);
  });

  test('loading is not emptiness: list and conversation say so until their first answer', async () => {
    const lista = diferido();
    const pagina = diferido();
    d.cargarChats = () => lista.p;
    d.pagina = () => pagina.p;
    const { container } = render(<Marco funciones={[]} />);
    await asentar();
    const vacio = (sel) => container.querySelector(sel + ' .empty')?.textContent;
    expect(vacio('.sidebar')).toBe(t.textoChat('loading'));
    lista.resolver([]);
    await asentar();
    expect(vacio('.sidebar')).toBe(t.textoChat('stateNoChats'));
    act(() => mensajeria.abrirChat(chat));
    await asentar();
    expect(vacio('main.conversation')).toBe(t.textoChat('loading'));
    pagina.resolver([]);
    await asentar();
    expect(vacio('main.conversation')).toBe(t.textoChat('stateNoMessages'));
  });
});

// The list's own load may go on retrying for half a minute: the banner does not wait for it.
test('the offline banner rises at the first request that fails for want of network and falls at the first answer of the tables', async () => {
  d.cargarChats = () => new Promise(() => {});
  const { result } = montar();
  await asentar();
  expect(result.current.offline).toBe(false);
  const fetchReal = globalThis.fetch;
  try {
    globalThis.fetch = async () => {
      throw new TypeError('Failed to fetch');
    };
    await expect(fetchBackend(`${urlBackend}/rest/v1/chat_messages?select=*`)).rejects.toThrow('Failed to fetch');
    expect(result.current.offline).toBe(true);
    globalThis.fetch = async () => {
      throw new Error('boom');
    };
    await expect(fetchBackend(`${urlBackend}/rest/v1/chat_messages?select=*`)).rejects.toThrow('boom');
    globalThis.fetch = async () => ({ ok: true, status: 200 });
    await act(() => fetchBackend(`${urlBackend}/auth/v1/token?grant_type=refresh_token`));
    expect(result.current.offline).toBe(true);
    await act(() => fetchBackend(`${urlBackend}/rest/v1/chat_threads?select=*`));
    expect(result.current.offline).toBe(false);
    globalThis.fetch = async () => {
      throw new TypeError('Failed to fetch');
    };
    await act(() => expect(fetchBackend(`${urlBackend}/auth/v1/token?grant_type=refresh_token`)).rejects.toThrow());
    expect(result.current.offline).toBe(true);
  } finally {
    globalThis.fetch = fetchReal;
  }
});
