// @vitest-environment node
// Message search with the real backend client against the stand-in.
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';

const sb = await vi.hoisted(async () => (await import('../pruebas/standin.js')).iniciarStandin({ demo: true }));
vi.mock('../nucleo/ajustes.js', async () => (await import('../pruebas/standin.js')).ajustesDe(sb));
vi.mock('../nucleo/backend.js', async (original) =>
  (await import('../pruebas/standin.js')).backendDe(sb, await original()),
);

const { buscarMensajes, chatPorId, fragmentoDe, partesMarcadas, patronBusqueda } = await import('./buscar.js');

const { control } = sb;
const chats = sb.ids.chats;
let yo;

beforeAll(async () => {
  yo = await sb.entrar('lucia');
});
afterAll(() => sb.detener());
beforeEach(() => control.vaciarRegistro());

let reloj = Date.parse('2026-03-01T10:00:00Z');
async function mensaje(chat, content, metadata = null) {
  reloj += 1000;
  const [fila] = await control.insertar('chat_messages', {
    thread_id: chat,
    sender_id: yo.userId,
    sender_name: yo.displayName,
    message_type: 'text',
    content,
    metadata,
    created_at: new Date(reloj).toISOString(),
  });
  return fila;
}

const ids = (r) => r.map((x) => x.mensaje.id);

describe('matching', () => {
  test.each([
    ['an underscore is literal', 'qz_b', ['qzxb', 'qz_b'], ['qz_b']],
    ['a percent sign is literal', '50% qv', ['500 qv', '50% qv'], ['50% qv']],
    ['a backslash is literal', 'rv\\n', ['rvn', 'rv\\n'], ['rv\\n']],
    ['capitals are ignored', 'GRÚA kw', ['la grúa kw llega'], ['la grúa kw llega']],
  ])('%s', async (_n, consulta, textos, esperados) => {
    const filas = [];
    for (const t of textos) filas.push(await mensaje(chats.equipo, t));
    const r = await buscarMensajes(yo, consulta, null);
    expect(r.map((x) => x.mensaje.content)).toEqual(esperados.slice().reverse());
  });

  test('content and transcript: listed once with a content fragment; a transcript-only hit cut from the transcript', async () => {
    const ambos = await mensaje(chats.obra, 'nota hormigón zx', {
      transcript: 'el hormigón zx llega',
      voice_note: true,
    });
    const soloNota = await mensaje(chats.obra, '📎 [Nota de voz.wav](#)', {
      transcript: 'pedí hormigón zx para mañana',
      voice_note: true,
    });
    const r = await buscarMensajes(yo, '  Hormigón ZX ', null);
    expect(ids(r)).toEqual([soloNota.id, ambos.id]);
    expect(r.map((x) => x.fragmento)).toEqual(['pedí hormigón zx para mañana', 'nota hormigón zx']);
    expect(r[0]).toMatchObject({ thread_id: chats.obra, thread_name: 'Obra Mirador' });
  });

  test('a search in one chat; a personal chat titled by the partner; a chat the user left gives nothing', async () => {
    await mensaje(chats['lucia-martin'], 'tema único wq');
    await mensaje(chats.equipo, 'tema único wq');
    const r = await buscarMensajes(yo, 'único wq', chats['lucia-martin']);
    expect(r.map((x) => [x.thread_id, x.thread_name])).toEqual([[chats['lucia-martin'], 'Martín Gómez']]);
    await control.borrar('chat_thread_members', {
      thread_id: `eq.${chats['lucia-martin']}`,
      user_id: `eq.${yo.userId}`,
    });
    try {
      await control.vaciarRegistro();
      expect(await buscarMensajes(yo, 'único wq', chats['lucia-martin'])).toEqual([]);
      expect((await sb.registro()).map((e) => e.ruta)).toEqual(['/rest/v1/chat_thread_members']);
    } finally {
      await control.insertar('chat_thread_members', { thread_id: chats['lucia-martin'], user_id: yo.userId });
    }
  });

  test('an empty needle makes no request', async () => {
    expect(await buscarMensajes(yo, '   ', null)).toEqual([]);
    expect(await sb.registro()).toEqual([]);
  });
});

describe('chunks', () => {
  test('41 chats: one membership read and two chunks of two queries each, 40 ids then 1', async () => {
    const empresa = yo.institutionId;
    const nuevos = await control.insertar(
      'chat_threads',
      Array.from({ length: 41 }, (_, i) => ({
        institution_id: empresa,
        context_type: 'project',
        context_id: `group_${crypto.randomUUID()}`,
        name: `Trozo ${i}`,
        created_by: yo.userId,
      })),
    );
    await control.insertar(
      'chat_thread_members',
      nuevos.map((c) => ({ thread_id: c.id, user_id: yo.userId })),
    );
    const mios = await control.leer('chat_thread_members', { user_id: `eq.${yo.userId}` });
    const total = new Set(mios.map((m) => m.thread_id)).size;
    await control.vaciarRegistro();
    await buscarMensajes(yo, 'nada de esto xj', null);
    const log = (await sb.registro()).map((e) => ({
      ruta: e.ruta,
      ids: (decodeURIComponent(e.consulta).match(/thread_id=in\.\(([^)]*)\)/)?.[1] ?? '').split(',').filter(Boolean)
        .length,
    }));
    const consultas = log.filter((e) => e.ruta === '/rest/v1/chat_messages');
    expect(log.filter((e) => e.ruta === '/rest/v1/chat_thread_members')).toHaveLength(1);
    expect(consultas.map((e) => e.ids)).toEqual(
      Array.from({ length: Math.ceil(total / 40) }, (_, i) => Math.min(40, total - 40 * i)).flatMap((n) => [n, n]),
    );
    expect(total).toBeGreaterThan(40);
  });
});

describe('merge and titles (canned answers)', () => {
  function clienteFalso({ miembros, porColumna }) {
    const pedidos = [];
    const consulta = (tabla) => {
      const q = { tabla, filtros: {} };
      const api = {
        select: () => api,
        eq: () => {
          if (tabla === 'chat_thread_members') return Promise.resolve({ data: miembros, error: null });
          return api;
        },
        in: (col, v) => {
          q.filtros[col] = v;
          if (tabla === 'chat_threads') return Promise.resolve({ data: [], error: null });
          return api;
        },
        ilike: (col) => {
          q.col = col;
          return api;
        },
        order: () => api,
        limit: () => {
          pedidos.push(q);
          return Promise.resolve({ data: porColumna(q.col, q.filtros.thread_id), error: null });
        },
      };
      return api;
    };
    return { pedidos, from: consulta, rpc: async () => ({ data: [], error: null }) };
  }

  test('newest 50 of all chunks; equal times keep content hits first, earlier chunks first', async () => {
    const miembros = Array.from({ length: 41 }, (_, i) => ({ thread_id: `c${i}` }));
    const fila = (id, t, c, ts) => ({ id, thread_id: t, content: c, created_at: ts, metadata: null });
    const porColumna = (col, trozo) => {
      if (trozo.includes('c40'))
        return col === 'content'
          ? [fila('late', 'c40', 'zz', '2026-01-01T00:00:05')]
          : [fila('tieB', 'c40', 'zz', '2026-01-01T00:00:01')];
      if (col === 'content')
        return [
          fila('tieA', 'c0', 'zz', '2026-01-01T00:00:01'),
          ...Array.from({ length: 49 }, (_, i) => fila(`o${i}`, 'c1', 'zz', '2025-12-01T00:00:' + String(10 + i))),
        ];
      return [fila('tieA', 'c0', 'zz', '2026-01-01T00:00:01'), fila('tieT', 'c2', 'zz', '2026-01-01T00:00:01')];
    };
    const antes = sb.cliente;
    sb.cliente = clienteFalso({ miembros, porColumna });
    try {
      const r = await buscarMensajes(yo, 'zz', null);
      expect(r).toHaveLength(50);
      expect(ids(r).slice(0, 5)).toEqual(['late', 'tieA', 'tieT', 'tieB', 'o48']);
      expect(sb.cliente.pedidos.map((p) => [p.col, p.filtros.thread_id.length])).toEqual([
        ['content', 40],
        ['metadata->>transcript', 40],
        ['content', 1],
        ['metadata->>transcript', 1],
      ]);
    } finally {
      sb.cliente = antes;
    }
  });
});

describe('fragments and marks', () => {
  const largo = 'a'.repeat(100) + 'Aguja' + 'b'.repeat(100);
  test.each([
    ['match at the start', 'Aguja y más', 'aguja', 'Aguja y más'],
    ['match in the middle: 55 before, 85 after', largo, 'aguja', 'a'.repeat(55) + 'Aguja' + 'b'.repeat(85)],
    ['match near the end', 'x'.repeat(10) + 'fin', 'fin', 'x'.repeat(10) + 'fin'],
    ['no match in the lower-cased text: needle length + 84 units', 'c'.repeat(200), 'zzz', 'c'.repeat(87)],
  ])('%s', (_n, texto, aguja, esperado) => {
    expect(fragmentoDe({ content: texto, metadata: null }, aguja)).toBe(esperado);
  });

  test.each([
    [
      'the first occurrence, as long as the trimmed query',
      'Una GRÚA y otra grúa',
      ' grúa ',
      ['Una ', 'GRÚA', ' y otra grúa'],
    ],
    ['no occurrence: plain', 'sin coincidencia', 'xyz', ['sin coincidencia']],
    ['empty query: plain', 'texto', '   ', ['texto']],
    ['markup stays text', '<img src=x onerror=alert(1)>', 'img', ['<', 'img', ' src=x onerror=alert(1)>']],
  ])('%s', (_n, fragmento, consulta, partes) => {
    expect(partesMarcadas(fragmento, consulta)).toEqual(partes);
  });

  test('the pattern escapes the backend wildcards and keeps the case', () => {
    expect(patronBusqueda('  A_b%c\\d ')).toBe('%A\\_b\\%c\\\\d%');
  });
});

test('chatPorId: a task chat outside the list; a missing id gives null', async () => {
  const [tarea] = await control.insertar('chat_threads', {
    institution_id: yo.institutionId,
    context_type: 'task',
    context_id: crypto.randomUUID(),
    name: 'Tarea suelta',
    created_by: yo.userId,
  });
  await control.insertar('chat_thread_members', { thread_id: tarea.id, user_id: yo.userId });
  expect(await chatPorId(tarea.id)).toMatchObject({ id: tarea.id, context_type: 'task', name: 'Tarea suelta' });
  expect(await chatPorId(crypto.randomUUID())).toBeNull();
});
