import { beforeEach, describe, expect, test, vi } from 'vitest';

// A fake shell: a file per user and calls that answer when told to.
const shell = vi.hoisted(() => ({ escritorio: true, archivo: new Map(), llamadas: [], lectura: null, guardado: null }));
vi.mock('../nucleo/puente.js', () => ({
  enEscritorio: () => shell.escritorio,
  invocarComando: async (nombre, args) => {
    shell.llamadas.push([nombre, args]);
    if (nombre === 'tolvek_cache_leer') {
      if (shell.lectura) return shell.lectura(args);
      return shell.archivo.get(args.userId) ?? null;
    }
    if (nombre === 'tolvek_cache_guardar') {
      if (shell.guardado) await shell.guardado(args);
      shell.archivo.set(args.userId, args.value);
      return null;
    }
    if (nombre === 'tolvek_cache_borrar') {
      shell.archivo.delete(args.userId);
      return null;
    }
    throw new Error('desconocido');
  },
}));

const cache = await import('./cache.js');
const guardados = () => shell.llamadas.filter(([n]) => n === 'tolvek_cache_guardar');
const esperar = (ms = 0) => new Promise((r) => setTimeout(r, ms));
// Past the next painted frame too: list and page saves wait for it.
const unCuadro = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
async function asentar() {
  for (let i = 0; i < 5; i++) await esperar();
  await unCuadro();
  await esperar();
}

function diferido() {
  let resolver, rechazar;
  const p = new Promise((a, b) => {
    resolver = a;
    rechazar = b;
  });
  return { p, resolver, rechazar };
}
const entrada = (id, threadId = 't1', extra = {}) => ({ id, threadId, content: 'texto ' + id, ...extra });

beforeEach(async () => {
  await cache.borrarCache();
  shell.escritorio = true;
  shell.archivo.clear();
  shell.llamadas.length = 0;
  shell.lectura = null;
  shell.guardado = null;
});

describe('loading', () => {
  test.each([
    ['no file', null],
    ['empty text', ''],
    ['not json', 'no es json'],
    ['a list', '[]'],
    ['missing and null keys', '{"threads":null,"queue":[{"id":"q1","threadId":"t1","content":"x"}]}'],
  ])('%s reads as a record with every key', async (_n, texto) => {
    shell.archivo.set('u1', texto);
    const r = await cache.cargarCache('u1');
    expect(Object.keys(r)).toEqual(['threads', 'messages', 'queue', 'rejected', 'titles']);
    expect(Array.isArray(r.threads) && Array.isArray(r.rejected)).toBe(true);
    expect(r.messages).toEqual({});
  });

  test('a text queued during a slow read survives, and nothing is written before the read ends', async () => {
    shell.archivo.set(
      'u1',
      JSON.stringify({ threads: [{ id: 't1' }], messages: {}, queue: [entrada('viejo')], rejected: [] }),
    );
    const lenta = diferido();
    shell.lectura = async (args) => {
      await lenta.p;
      return shell.archivo.get(args.userId);
    };
    const carga = cache.cargarCache('u1');
    await asentar();
    cache.encolarEnvio(entrada('nuevo'));
    cache.guardarChats([{ id: 't1', name: 'A' }], ['t1']);
    await asentar();
    expect(guardados()).toHaveLength(0);
    lenta.resolver();
    await carga;
    await asentar();
    expect(cache.cacheActual().queue.map((e) => e.id)).toEqual(['viejo', 'nuevo']);
    const enArchivo = JSON.parse(shell.archivo.get('u1'));
    expect(enArchivo.queue.map((e) => e.id)).toEqual(['viejo', 'nuevo']);
    expect(enArchivo.threads).toEqual([{ id: 't1', name: 'A' }]);
  });

  test('a load waits for the saves queued before it', async () => {
    await cache.cargarCache('u1');
    const lento = diferido();
    shell.guardado = () => lento.p;
    cache.encolarEnvio(entrada('a'));
    const carga = cache.cargarCache('u1');
    await asentar();
    expect(shell.llamadas.filter(([n]) => n === 'tolvek_cache_leer')).toHaveLength(1);
    lento.resolver();
    const r = await carga;
    expect(r.queue.map((e) => e.id)).toEqual(['a']);
  });

  test.each([['credencial_no_disponible'], ['cache_no_disponible']])(
    'a passing read failure (%s) keeps the file and reads again',
    async (palabra) => {
      vi.useFakeTimers();
      try {
        const guardado = JSON.stringify({ threads: [], messages: {}, queue: [entrada('q1')], rejected: [] });
        shell.archivo.set('u1', guardado);
        let fallos = 1;
        shell.lectura = async (args) => {
          if (fallos-- > 0) throw palabra;
          return shell.archivo.get(args.userId);
        };
        await cache.cargarCache('u1');
        cache.guardarChats([], []);
        cache.encolarEnvio(entrada('q2', 't9'));
        await vi.advanceTimersByTimeAsync(0);
        expect(shell.archivo.get('u1')).toBe(guardado);
        expect(cache.cacheCargada()).toBe(false);
        await vi.advanceTimersByTimeAsync(600);
        expect(cache.cacheCargada()).toBe(true);
        // the replayed list pruning ran on the loaded record, then the new entry
        expect(JSON.parse(shell.archivo.get('u1')).queue.map((e) => e.id)).toEqual(['q2']);
      } finally {
        vi.useRealTimers();
      }
    },
  );

  test('an unreadable file (other key) loads empty and may be overwritten', async () => {
    shell.archivo.set('u1', 'x');
    shell.lectura = async () => {
      throw 'cache_no_valida';
    };
    const r = await cache.cargarCache('u1');
    expect(r.queue).toEqual([]);
    cache.encolarEnvio(entrada('a'));
    await asentar();
    expect(JSON.parse(shell.archivo.get('u1')).queue).toHaveLength(1);
  });
});

describe('reading ahead', () => {
  const lecturas = () => shell.llamadas.filter(([n]) => n === 'tolvek_cache_leer').map(([, a]) => a.userId);

  test('the read ahead is asked at once, the load of the same user takes it; an unchanged record is not written back', async () => {
    const texto = JSON.stringify({
      threads: [{ id: 't1' }],
      messages: {},
      queue: [entrada('q1')],
      rejected: [],
      titles: {},
    });
    shell.archivo.set('u1', texto);
    cache.adelantarCache('u1');
    // asked before the caller goes on (it draws the shell next)
    expect(lecturas()).toEqual(['u1']);
    const r = await cache.cargarCache('u1');
    expect(lecturas()).toEqual(['u1']);
    expect(r.queue.map((e) => e.id)).toEqual(['q1']);
    cache.guardarChats([{ id: 't1' }], ['t1']);
    await asentar();
    expect(guardados()).toHaveLength(0);
  });

  test("another user's load reads its own file", async () => {
    shell.archivo.set('u1', JSON.stringify({ queue: [entrada('de-u1')] }));
    shell.archivo.set('u2', JSON.stringify({ queue: [entrada('de-u2')] }));
    cache.adelantarCache('u1');
    const r = await cache.cargarCache('u2');
    expect(r.queue.map((e) => e.id)).toEqual(['de-u2']);
    await cache.cargarCache('u1');
    expect(lecturas()).toEqual(['u1', 'u2', 'u1']);
  });

  test("a read ahead waits for that user's save still on its way", async () => {
    await cache.cargarCache('u1');
    const lento = diferido();
    shell.guardado = () => lento.p;
    cache.encolarEnvio(entrada('a'));
    cache.cargarCache('u2');
    cache.adelantarCache('u1');
    const carga = cache.cargarCache('u1');
    await asentar();
    lento.resolver();
    expect((await carga).queue.map((e) => e.id)).toEqual(['a']);
  });
});

describe('saving', () => {
  test('saves reach the shell one at a time, in call order, each with its own record', async () => {
    await cache.cargarCache('u1');
    const orden = [];
    const puertas = [diferido(), diferido()];
    let n = 0;
    shell.guardado = async () => {
      const i = n++;
      orden.push('inicio' + i);
      if (puertas[i]) await puertas[i].p;
      orden.push('fin' + i);
    };
    cache.encolarEnvio(entrada('a'));
    cache.encolarEnvio(entrada('b'));
    await asentar();
    expect(orden).toEqual(['inicio0']);
    puertas[0].resolver();
    await asentar();
    puertas[1].resolver();
    await asentar();
    expect(orden).toEqual(['inicio0', 'fin0', 'inicio1', 'fin1']);
    const textos = guardados().map(([, a]) => JSON.parse(a.value).queue.length);
    expect(textos).toEqual([1, 2]);
  });

  test('an unchanged record is not written again', async () => {
    await cache.cargarCache('u1');
    cache.guardarChats([{ id: 't1' }], ['t1']);
    cache.guardarChats([{ id: 't1' }], ['t1']);
    await asentar();
    expect(guardados()).toHaveLength(1);
  });

  test('a failed save does not stop the next one', async () => {
    await cache.cargarCache('u1');
    let primera = true;
    shell.guardado = async () => {
      if (primera) {
        primera = false;
        throw 'cache_no_disponible';
      }
    };
    cache.encolarEnvio(entrada('a'));
    cache.encolarEnvio(entrada('b'));
    await asentar();
    expect(JSON.parse(shell.archivo.get('u1')).queue).toHaveLength(2);
  });

  test('too large: the oldest chat pages go, the outbox and refused texts stay', async () => {
    await cache.cargarCache('u1');
    let limite = Infinity;
    shell.guardado = async (args) => {
      if (args.value.length > limite) throw 'cache_demasiado_grande';
    };
    const grande = (t, hora) =>
      Array.from({ length: 50 }, (_, i) => ({
        id: t + i,
        thread_id: t,
        message_type: 'text',
        content: 'x'.repeat(200),
        created_at: hora,
      }));
    cache.encolarEnvio(entrada('q1', 'viejo'));
    cache.rechazarEnvio(entrada('r1', 'nuevo'));
    cache.guardarMensajesChat('viejo', grande('viejo', '2026-01-01T00:00:00Z'));
    cache.guardarMensajesChat('nuevo', grande('nuevo', '2026-06-01T00:00:00Z'));
    await asentar();
    limite = 25000; // room for one chat page, not two
    cache.guardarMensajesChat('medio', grande('medio', '2026-03-01T00:00:00Z'));
    await asentar();
    const r = JSON.parse(shell.archivo.get('u1'));
    expect(Object.keys(r.messages)).toEqual(['nuevo']);
    expect(r.queue.map((e) => e.id)).toEqual(['q1']);
    expect(r.rejected.map((e) => e.id)).toEqual(['r1']);
  });

  test('outside the shell nothing touches the disk', async () => {
    shell.escritorio = false;
    await cache.cargarCache('u1');
    cache.encolarEnvio(entrada('a'));
    await cache.borrarCache();
    expect(shell.llamadas).toEqual([]);
  });

  test('sign-out removes the file after the last queued save, never before', async () => {
    await cache.cargarCache('u1');
    const lento = diferido();
    shell.guardado = () => lento.p;
    cache.encolarEnvio(entrada('a'));
    const borrado = cache.borrarCache();
    await asentar();
    expect(shell.llamadas.map(([n]) => n)).not.toContain('tolvek_cache_borrar');
    lento.resolver();
    await borrado;
    expect(shell.llamadas.map(([n]) => n).slice(-2)).toEqual(['tolvek_cache_guardar', 'tolvek_cache_borrar']);
    expect(shell.archivo.has('u1')).toBe(false);
    cache.encolarEnvio(entrada('b'));
    await asentar();
    expect(shell.archivo.has('u1')).toBe(false);
  });
});

describe('saves of what the backend gives again wait for the painted frame', () => {
  // The frame is ours to give: the callbacks wait here.
  let cuadros;
  beforeEach(() => {
    cuadros = [];
    vi.stubGlobal('requestAnimationFrame', (fn) => {
      cuadros.push(fn);
      return cuadros.length;
    });
    return () => vi.unstubAllGlobals();
  });
  const pintar = async () => {
    for (const fn of cuadros.splice(0)) fn(0);
    for (let i = 0; i < 5; i++) await esperar();
  };

  test('a list or page save is written after the frame, once, with every change made before it', async () => {
    await cache.cargarCache('u1');
    cache.guardarChats([{ id: 't1' }], ['t1']);
    cache.guardarMensajesChat('t1', [{ id: 'm1', message_type: 'text', content: 'a' }]);
    for (let i = 0; i < 5; i++) await esperar();
    expect(guardados()).toHaveLength(0);
    await pintar();
    expect(guardados()).toHaveLength(1);
    const r = JSON.parse(shell.archivo.get('u1'));
    expect([r.threads.length, r.messages.t1.length]).toEqual([1, 1]);
  });

  test('a queued text is written at once and carries the waiting list save; the frame adds nothing', async () => {
    await cache.cargarCache('u1');
    cache.guardarChats([{ id: 't1' }], ['t1']);
    cache.encolarEnvio(entrada('a'));
    for (let i = 0; i < 5; i++) await esperar();
    expect(guardados()).toHaveLength(1);
    const r = JSON.parse(shell.archivo.get('u1'));
    expect([r.threads.length, r.queue.length]).toEqual([1, 1]);
    await pintar();
    expect(guardados()).toHaveLength(1);
  });

  test('sign-out with a list save waiting: nothing written, the file removed', async () => {
    await cache.cargarCache('u1');
    cache.encolarEnvio(entrada('a'));
    await esperar();
    cache.guardarChats([{ id: 't1' }], ['t1']);
    await cache.borrarCache();
    await pintar();
    expect(shell.llamadas.map(([n]) => n)).toEqual([
      'tolvek_cache_leer',
      'tolvek_cache_guardar',
      'tolvek_cache_borrar',
    ]);
    expect(shell.archivo.has('u1')).toBe(false);
  });

  test('another user signing in: the last user’s waiting save reaches that user’s file before the read', async () => {
    await cache.cargarCache('u1');
    cache.guardarChats([{ id: 't1' }], ['t1']);
    await cache.cargarCache('u2');
    await pintar();
    expect(shell.llamadas.map(([n, a]) => n + ':' + a.userId)).toEqual([
      'tolvek_cache_leer:u1',
      'tolvek_cache_guardar:u1',
      'tolvek_cache_leer:u2',
    ]);
    expect(JSON.parse(shell.archivo.get('u1')).threads).toEqual([{ id: 't1' }]);
  });
});

describe('records', () => {
  // Offline, a personal chat's title (the partner's name) can only come from here.
  test('titles and a corrected queued text survive a restart', async () => {
    await cache.cargarCache('u1');
    cache.encolarEnvio(entrada('q1'));
    cache.guardarTitulos({ t1: 'Martín Gómez' });
    expect(cache.cambiarEnCola('q1', 'texto corregido')).toBe(true);
    expect(cache.cambiarEnCola('otro', 'x')).toBe(false);
    await asentar();
    const r = await cache.cargarCache('u1');
    expect(r.titles).toEqual({ t1: 'Martín Gómez' });
    expect(r.queue.map((e) => e.content)).toEqual(['texto corregido']);
  });

  test('350 rows keep the newest 300, assistant rows dropped before the count', async () => {
    await cache.cargarCache('u1');
    const filas = Array.from({ length: 350 }, (_, i) => ({ id: 'm' + i, message_type: 'text', content: String(i) }));
    filas.splice(340, 0, { id: 'ai', message_type: 'ai_ask_combined', content: 'respuesta' });
    cache.guardarMensajesChat('t1', filas);
    const g = cache.cacheActual().messages.t1;
    expect(g).toHaveLength(300);
    expect(g[0].id).toBe('m50');
    expect(g.some((f) => f.id === 'ai')).toBe(false);
  });

  test('signed links never reach the file: rows, queued replies and chat rows', async () => {
    await cache.cargarCache('u1');
    const adjunto = {
      id: 'f1',
      thread_id: 't1',
      message_type: 'text',
      content: 'https://firmado',
      metadata: {
        file_name: 'plan.pdf',
        attachment_signed_url: 'https://s?token=1',
        attachment_storage_path: 'a/b',
        nested: [{ Thumb_SIGNED_URL: 'x', keep: 1 }],
        local_cache_path: '/tmp/x',
      },
    };
    const imagen = {
      id: 'i1',
      thread_id: 't1',
      message_type: 'image',
      content: 'https://img',
      metadata: { attachment_signed_url: 'https://s2' },
    };
    cache.guardarMensajesChat('t1', [adjunto, imagen]);
    cache.encolarEnvio({ id: 'q1', threadId: 't1', content: 'ok', reply: adjunto });
    cache.rechazarEnvio({ id: 'q2', threadId: 't1', content: 'ok', reply: imagen });
    cache.guardarChats([{ id: 't1', avatar_signed_url: 'https://s3', name: 'Chat' }], ['t1']);
    await asentar();
    const texto = shell.archivo.get('u1');
    expect(texto).not.toMatch(/signed_url|https:\/\/s|local_cache_path/i);
    const r = JSON.parse(texto);
    expect(r.messages.t1[0].content).toBe('📎 [plan.pdf](#)');
    expect(r.messages.t1[0].metadata.attachment_storage_path).toBe('a/b');
    expect(r.messages.t1[0].metadata.nested).toEqual([{ keep: 1 }]);
    expect(r.messages.t1[1].content).toBe('');
    expect(r.queue[0].reply.content).toBe('📎 [plan.pdf](#)');
    expect(Object.keys(r.queue[0])).toEqual(['id', 'threadId', 'content', 'reply']);
    expect(r.threads).toEqual([{ id: 't1', name: 'Chat' }]);
  });

  test('queue and refusal dedupe by id; a refusal drops its row; leaving a chat prunes it', async () => {
    await cache.cargarCache('u1');
    cache.guardarMensajesChat('t1', [
      { id: 'q1', message_type: 'text', content: 'a' },
      { id: 'x', message_type: 'text', content: 'b' },
    ]);
    cache.encolarEnvio(entrada('q1'));
    cache.encolarEnvio(entrada('q1'));
    cache.encolarEnvio(entrada('q3', 't2'));
    expect(cache.cacheActual().queue).toHaveLength(2);
    expect(Object.keys(cache.cacheActual().queue[0])).toEqual(['id', 'threadId', 'content']);
    cache.rechazarEnvio(entrada('q1'));
    cache.rechazarEnvio(entrada('q1'));
    expect(cache.cacheActual().rejected).toHaveLength(1);
    expect(cache.cacheActual().messages.t1.map((f) => f.id)).toEqual(['x']);
    cache.guardarChats([], ['t1']);
    expect(cache.cacheActual().queue.map((e) => e.id)).toEqual(['q1']);
    expect(Object.keys(cache.cacheActual().messages)).toEqual(['t1']);
  });
});

// A send that ended after its user left the window changes that user's record, not the loaded one.
describe("another user's record", () => {
  const archivoDe = (id) => JSON.parse(shell.archivo.get(id) ?? '{}');
  // Lucía was signed in before Martín: her file holds a list and a queued text.
  async function deLuciaAMartin() {
    await cache.cargarCache('u1');
    cache.encolarEnvio(entrada('viejo'));
    cache.guardarChats([{ id: 't1' }], ['t1']);
    await cache.cacheEnDisco();
    await cache.cargarCache('u2');
    shell.llamadas.length = 0;
  }

  test('is read, changed and written back whole, in call order; the loaded record and its file stay as they were', async () => {
    await deLuciaAMartin();
    cache.encolarEnvio(entrada('nuevo'), 'u1');
    cache.rechazarEnvio(entrada('malo'), 'u1');
    cache.quitarDeCola('viejo', 'u1');
    await cache.cacheEnDisco();
    expect(archivoDe('u1').threads).toEqual([{ id: 't1' }]);
    expect(archivoDe('u1').queue.map((e) => e.id)).toEqual(['nuevo']);
    expect(archivoDe('u1').rejected.map((e) => e.id)).toEqual(['malo']);
    expect(cache.cacheActual().queue).toEqual([]);
    expect(cache.cacheActual().rejected).toEqual([]);
    expect(shell.archivo.has('u2')).toBe(false);
    // Her next load finds each change once.
    const r = await cache.cargarCache('u1');
    expect(r.queue.map((e) => e.id)).toEqual(['nuevo']);
    expect(r.rejected.map((e) => e.id)).toEqual(['malo']);
  });

  test('unreadable for now: nothing is written over her file, and her next load in this page has the change', async () => {
    await deLuciaAMartin();
    const antes = shell.archivo.get('u1');
    shell.lectura = async (args) => {
      if (args.userId === 'u1') throw 'credencial_no_disponible';
      return shell.archivo.get(args.userId);
    };
    cache.encolarEnvio(entrada('nuevo'), 'u1');
    await cache.cacheEnDisco();
    expect(shell.archivo.get('u1')).toBe(antes);
    shell.lectura = null;
    const r = await cache.cargarCache('u1');
    expect(r.queue.map((e) => e.id)).toEqual(['viejo', 'nuevo']);
    await cache.cacheEnDisco();
    expect(archivoDe('u1').queue.map((e) => e.id)).toEqual(['viejo', 'nuevo']);
  });

  test('outside the shell her next load in this page has the change', async () => {
    shell.escritorio = false;
    await cache.cargarCache('u1');
    await cache.cargarCache('u2');
    cache.encolarEnvio(entrada('nuevo'), 'u1');
    expect(cache.cacheActual().queue).toEqual([]);
    const r = await cache.cargarCache('u1');
    expect(r.queue.map((e) => e.id)).toEqual(['nuevo']);
    expect(shell.llamadas).toEqual([]);
  });

  test('her own sign-out forgot her record: a late change writes nothing for her until she loads again', async () => {
    await cache.cargarCache('u1');
    cache.encolarEnvio(entrada('viejo'));
    await cache.borrarCache();
    await cache.cargarCache('u2');
    cache.encolarEnvio(entrada('tarde'), 'u1');
    await cache.cacheEnDisco();
    expect(shell.archivo.has('u1')).toBe(false);
    expect(cache.cacheActual().queue).toEqual([]);
    expect((await cache.cargarCache('u1')).queue).toEqual([]);
    await cache.cargarCache('u2');
    cache.encolarEnvio(entrada('otra vez'), 'u1');
    await cache.cacheEnDisco();
    expect(archivoDe('u1').queue.map((e) => e.id)).toEqual(['otra vez']);
  });
});
