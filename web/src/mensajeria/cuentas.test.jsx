import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// The real store, cache and outbox over a fake shell that keeps one cache file per user; the
// backend's answers are driven by each test.
const d = vi.hoisted(() => ({ archivo: new Map() }));
vi.mock('../nucleo/puente.js', () => ({
  enEscritorio: () => true,
  escucharEvento: async () => () => {},
  invocarComando: async (nombre, args) => {
    if (nombre === 'tolvek_cache_leer') return d.archivo.get(args.userId) ?? null;
    if (nombre === 'tolvek_cache_guardar') d.archivo.set(args.userId, args.value);
    if (nombre === 'tolvek_cache_borrar') d.archivo.delete(args.userId);
    return null;
  },
}));
vi.mock('./lista.js', async (orig) => ({
  ...(await orig()),
  cargarChats: async () => [chat],
  contarNoLeidos: async () => ({}),
  idsMisChats: async () => ['c1'],
  titulosChats: async (chats) => Object.fromEntries(chats.map((c) => [c.id, c.name])),
  canalLista: () => () => {},
  canalUsuario: () => () => {},
}));
vi.mock('./conversacion.js', async (orig) => ({
  ...(await orig()),
  paginaMensajes: async () => [],
  lecturasAjenas: async () => ({}),
  miembrosChat: async () => [],
  personasChat: async () => [],
  marcarLeido: async () => {},
  canalChat: () => () => {},
  canalMiembros: () => () => {},
  canalEscribiendo: () => ({ send() {}, close() {} }),
}));
vi.mock('./envio.js', async (orig) => ({
  ...(await orig()),
  enviarMensaje: (...a) => d.enviarMensaje(...a),
  avisarMenciones: async (...a) => d.menciones.push(a[0].userId),
  preguntarAsistente: () => d.respuesta,
}));

const { useMensajeria } = await import('./useMensajeria.js');
const { cacheActual, cacheEnDisco, cargarCache } = await import('./cache.js');
const { textosDe } = await import('../nucleo/textos.js');
const { prepararCierre } = await import('../nucleo/cierre.js');

const lucia = { userId: 'u1', displayName: 'Lucía', institutionId: 'i1' };
const martin = { userId: 'u2', displayName: 'Martín', institutionId: 'i1' };
const chat = { id: 'c1', name: 'Ventas', context_type: 'project', active: true };
const sinRed = () => new TypeError('Failed to fetch');
const rechazo = () => ({ status: 403, code: '42501', message: 'denied' });

const asentar = async () => {
  for (let i = 0; i < 6; i++)
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
};

// What one user's cache file holds: the ids of the outbox and of the refused texts.
function archivoDe(userId) {
  const texto = d.archivo.get(userId);
  const r = texto ? JSON.parse(texto) : {};
  return { cola: (r.queue ?? []).map((x) => x.content), rechazados: (r.rejected ?? []).map((x) => x.content) };
}

let toasts;
function montar(p) {
  toasts = [];
  return renderHook(
    ({ p }) => useMensajeria({ perfil: p, textos: textosDe('en'), mostrarToast: (x) => toasts.push(x), funciones: [] }),
    { initialProps: { p } },
  );
}

// Every send the backend was asked for, as [sender user id, text]; each waits for the test to
// answer it.
let envios;
beforeEach(async () => {
  d.archivo.clear();
  d.menciones = [];
  envios = [];
  d.enviarMensaje = (p, chatId, texto, r, id) =>
    new Promise((ok, mal) =>
      envios.push({
        quien: p.userId,
        texto,
        id,
        ok: () =>
          ok({
            id,
            thread_id: chatId,
            sender_id: p.userId,
            sender_name: p.displayName,
            message_type: 'text',
            content: texto,
            metadata: null,
            created_at: '2026-01-01T11:00:00Z',
          }),
        mal,
      }),
    );
  await cargarCache('');
});
afterEach(cleanup);

// How the window left Lucía and let Martín in while her send was on its way.
async function cambiarDeUsuario(vista) {
  act(() => vista.result.current.vaciar());
  vista.rerender({ p: null });
  await asentar();
  vista.rerender({ p: martin });
  await asentar();
}

const quienesEnviaron = () => envios.map((x) => [x.quien, x.texto]);

describe("a send that ends after its user's session did", () => {
  // A refusal that came after she left may have been given to his session, not to her text:
  // her own next sign-in asks again.
  test.each([
    ['fails for want of network', sinRed],
    ['is refused', rechazo],
  ])(
    '%s after the next user signed in: it is kept in its own user’s outbox, never in the next one’s',
    async (_c, fallo) => {
      const vista = montar(lucia);
      await asentar();
      act(() => vista.result.current.abrirChat(chat));
      await asentar();
      act(() => vista.result.current.cambiarTexto('de Lucía'));
      act(() => {
        vista.result.current.enviarDesdeComposer();
      });
      await asentar();
      await cambiarDeUsuario(vista);
      act(() => vista.result.current.abrirChat(chat));
      await asentar();
      toasts.length = 0;
      await act(async () => {
        envios[0].mal(fallo());
      });
      await asentar();
      await act(() => cacheEnDisco());

      // Nothing of hers in Martín's outbox, refused texts, screen or file.
      expect(cacheActual().queue).toEqual([]);
      expect(cacheActual().rejected).toEqual([]);
      expect(vista.result.current.rechazados).toEqual([]);
      expect(vista.result.current.filas.map((f) => f.content)).toEqual([]);
      expect(archivoDe('u2')).toEqual({ cola: [], rechazados: [] });
      expect(toasts).toEqual([]);
      // In hers.
      expect(archivoDe('u1')).toEqual({ cola: ['de Lucía'], rechazados: [] });

      // Martín's outbox runs on: it never sends her text.
      await act(async () => {
        window.dispatchEvent(new Event('online'));
      });
      await asentar();
      expect(quienesEnviaron()).toEqual([['u1', 'de Lucía']]);

      // Back in: her outbox sends it as hers, under the id it was first sent with.
      act(() => vista.result.current.vaciar());
      vista.rerender({ p: null });
      await asentar();
      vista.rerender({ p: lucia });
      await asentar();
      await act(async () => {
        window.dispatchEvent(new Event('online'));
      });
      await asentar();
      expect(quienesEnviaron()).toEqual([
        ['u1', 'de Lucía'],
        ['u1', 'de Lucía'],
      ]);
      expect(envios[1].id).toBe(envios[0].id);
    },
  );

  test('her next text in the same chat, still waiting for its turn when she left, never goes out under his session', async () => {
    const vista = montar(lucia);
    await asentar();
    act(() => vista.result.current.abrirChat(chat));
    await asentar();
    for (const texto of ['uno', 'dos']) {
      act(() => vista.result.current.cambiarTexto(texto));
      act(() => {
        vista.result.current.enviarDesdeComposer();
      });
    }
    await asentar();
    // Texts of a chat leave one after another: only the first has gone out.
    expect(quienesEnviaron()).toEqual([['u1', 'uno']]);
    await cambiarDeUsuario(vista);
    await act(async () => {
      envios[0].mal(sinRed());
    });
    await asentar();
    await act(() => cacheEnDisco());
    expect(quienesEnviaron()).toEqual([['u1', 'uno']]);
    expect(archivoDe('u1')).toEqual({ cola: ['uno', 'dos'], rechazados: [] });
    expect(archivoDe('u2')).toEqual({ cola: [], rechazados: [] });
  });

  test('stored after the next user signed in: no mention of hers goes out under his session', async () => {
    const vista = montar(lucia);
    await asentar();
    act(() => vista.result.current.abrirChat(chat));
    await asentar();
    act(() => vista.result.current.cambiarTexto('hola @Ana'));
    act(() => {
      vista.result.current.enviarDesdeComposer();
    });
    await asentar();
    await cambiarDeUsuario(vista);
    await act(async () => {
      envios[0].ok();
    });
    await asentar();
    expect(d.menciones).toEqual([]);
    expect(archivoDe('u2')).toEqual({ cola: [], rechazados: [] });
  });

  test("the assistant's answer to her question never shows in his conversation", async () => {
    let contestar;
    d.respuesta = new Promise((r) => (contestar = r));
    const vista = montar(lucia);
    await asentar();
    act(() => vista.result.current.abrirChat(chat));
    await asentar();
    act(() => vista.result.current.cambiarTexto('/ask ¿cuánto vendimos?'));
    act(() => {
      vista.result.current.enviarDesdeComposer();
    });
    await asentar();
    await cambiarDeUsuario(vista);
    act(() => vista.result.current.abrirChat(chat));
    await asentar();
    await act(async () => {
      contestar('Vendieron 40 unidades');
    });
    await asentar();
    expect(vista.result.current.filas.map((f) => f.content)).toEqual([]);
  });

  // Her outbox was sending the first of her two queued texts when the window let Martín in.
  test.each([
    ['stored', (x) => x.ok(), { cola: ['después'], rechazados: [] }],
    ['refused', (x) => x.mal(rechazo()), { cola: ['en cola', 'después'], rechazados: [] }],
    ['failed for want of network', (x) => x.mal(sinRed()), { cola: ['en cola', 'después'], rechazados: [] }],
  ])('an outbox send %s after the next user signed in ends in her outbox', async (_c, acabar, suyo) => {
    d.archivo.set(
      'u1',
      JSON.stringify({
        threads: [],
        messages: {},
        queue: [
          { id: 'q1', threadId: 'c1', content: 'en cola' },
          { id: 'q2', threadId: 'c1', content: 'después' },
        ],
      }),
    );
    const vista = montar(lucia);
    await asentar();
    // The loop's first pass may have run before her file was read: the next one sends it.
    await act(async () => {
      window.dispatchEvent(new Event('online'));
    });
    await asentar();
    expect(quienesEnviaron()).toEqual([['u1', 'en cola']]);
    await cambiarDeUsuario(vista);
    toasts.length = 0;
    await act(async () => {
      acabar(envios[0]);
    });
    await asentar();
    await act(() => cacheEnDisco());
    expect(cacheActual().queue).toEqual([]);
    expect(cacheActual().rejected).toEqual([]);
    expect(vista.result.current.rechazados).toEqual([]);
    expect(archivoDe('u2')).toEqual({ cola: [], rechazados: [] });
    expect(toasts).toEqual([]);
    expect(archivoDe('u1')).toEqual(suyo);
    // The rest of her outbox waits for her: sent by nobody meanwhile.
    expect(quienesEnviaron()).toEqual([['u1', 'en cola']]);
  });
});

describe('the program ends after the window signed itself out while a text was on its way', () => {
  test.each([
    ['nobody signed in since', false],
    ['the next user signed in since', true],
  ])('%s: the text is in its user’s outbox, once', async (_c, otro) => {
    const vista = montar(lucia);
    await asentar();
    act(() => vista.result.current.abrirChat(chat));
    await asentar();
    act(() => vista.result.current.cambiarTexto('de Lucía'));
    act(() => {
      vista.result.current.enviarDesdeComposer();
    });
    await asentar();
    act(() => vista.result.current.vaciar());
    vista.rerender({ p: null });
    await asentar();
    if (otro) {
      vista.rerender({ p: martin });
      await asentar();
    }
    let cierre;
    act(() => {
      cierre = prepararCierre();
    });
    await asentar();
    // Put there before the wait for its answer.
    expect(archivoDe('u1')).toEqual({ cola: ['de Lucía'], rechazados: [] });
    expect(archivoDe('u2')).toEqual({ cola: [], rechazados: [] });
    // Still unanswered when the program goes: the next sign-in sends it under the same id.
    await act(async () => {
      envios[0].mal(sinRed());
      await cierre;
    });
    expect(archivoDe('u1')).toEqual({ cola: ['de Lucía'], rechazados: [] });
    expect(JSON.parse(d.archivo.get('u1')).queue[0].id).toBe(envios[0].id);
  });

  test('answered as stored during the wait, it leaves her outbox again', async () => {
    const vista = montar(lucia);
    await asentar();
    act(() => vista.result.current.abrirChat(chat));
    await asentar();
    act(() => vista.result.current.cambiarTexto('de Lucía'));
    act(() => {
      vista.result.current.enviarDesdeComposer();
    });
    await asentar();
    await cambiarDeUsuario(vista);
    let cierre;
    act(() => {
      cierre = prepararCierre();
    });
    await asentar();
    expect(archivoDe('u1').cola).toEqual(['de Lucía']);
    await act(async () => {
      envios[0].ok();
      await cierre;
    });
    expect(archivoDe('u1')).toEqual({ cola: [], rechazados: [] });
    expect(archivoDe('u2')).toEqual({ cola: [], rechazados: [] });
  });
});

describe('what a sign-out would lose', () => {
  const enviar = (vista, texto) => {
    act(() => vista.result.current.cambiarTexto(texto));
    act(() => {
      vista.result.current.enviarDesdeComposer();
    });
  };

  test('a text on its way counts until it is stored; one that then fails for want of network counts once, queued', async () => {
    const vista = montar(lucia);
    await asentar();
    act(() => vista.result.current.abrirChat(chat));
    await asentar();
    expect(vista.result.current.sinEnviar()).toBe(0);
    enviar(vista, 'uno');
    enviar(vista, 'dos');
    await asentar();
    // Both on their way: a sign-out now would lose them.
    expect(vista.result.current.sinEnviar()).toBe(2);
    await act(async () => {
      envios[0].ok();
    });
    await asentar();
    expect(vista.result.current.sinEnviar()).toBe(1);
    await act(async () => {
      envios[1].mal(sinRed());
    });
    await asentar();
    expect(cacheActual().queue.map((x) => x.content)).toEqual(['dos']);
    expect(vista.result.current.sinEnviar()).toBe(1);
  });

  test("the last user's texts still on their way are not the next user's to count", async () => {
    const vista = montar(lucia);
    await asentar();
    act(() => vista.result.current.abrirChat(chat));
    await asentar();
    enviar(vista, 'de Lucía');
    await asentar();
    await cambiarDeUsuario(vista);
    expect(vista.result.current.sinEnviar()).toBe(0);
  });
});
