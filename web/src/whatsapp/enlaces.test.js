// @vitest-environment node
// The links of the list's group chats against the stand-in: one query whatever the number of
// chats, only the user's group chats, only the chats asked for.
import { afterAll, expect, test, vi } from 'vitest';
import { CLAVE, cadaPruebaCon } from '../pruebas/standin.js';

const sb = await vi.hoisted(async () => (await import('../pruebas/standin.js')).iniciarStandin());
vi.mock('../nucleo/ajustes.js', async () => (await import('../pruebas/standin.js')).ajustesDe(sb));
vi.mock('../nucleo/backend.js', async (original) =>
  (await import('../pruebas/standin.js')).backendDe(sb, await original()),
);
const { enlacesWhatsapp } = await import('./puente.js');
afterAll(() => sb.detener());

const persona = (clave, empresa = 'a') => ({
  clave,
  name: clave,
  email: `${clave}@enlaces.example`,
  password: CLAVE,
  empresa,
});
const grupo = (clave, miembros) => ({ clave, empresa: 'a', tipo: 'project', name: clave, miembros });
const MUCHOS = 400;
const x = cadaPruebaCon(sb, {
  empresas: [{ clave: 'a', name: 'Alfa' }],
  personas: [persona('lucia'), persona('martin')],
  chats: [
    grupo('activo', ['lucia', 'martin']),
    grupo('pausado', ['lucia', 'martin']),
    grupo('sin', ['lucia', 'martin']),
    grupo('ajeno', ['martin']),
    ...Array.from({ length: MUCHOS }, (_, i) => grupo('g' + i, ['lucia'])),
  ],
  whatsapp: {
    grupos: [
      { jid: 'j1@g.us', empresa: 'a', name: 'Uno' },
      { jid: 'j2@g.us', empresa: 'a', name: 'Dos' },
    ],
    enlaces: [
      { chat: 'activo', grupo: 'j1@g.us' },
      { chat: 'pausado', grupo: 'j2@g.us', status: 'paused' },
      { chat: 'ajeno', grupo: 'j1@g.us' },
      { chat: 'g399', grupo: 'j2@g.us' },
    ],
  },
});

test('a few hundred group chats: one request, each asked chat’s link, nothing of chats not asked for or not the user’s', async () => {
  const id = (clave) => x.ids.chats[clave];
  const pedidos = [...['activo', 'pausado', 'sin', 'ajeno'], ...Array.from({ length: MUCHOS }, (_, i) => 'g' + i)].map(
    id,
  );
  const mapa = await enlacesWhatsapp(pedidos, x.perfil.userId);
  expect(Object.fromEntries(Object.entries(mapa).map(([chat, e]) => [chat, e.status]))).toEqual({
    [id('activo')]: 'active',
    [id('pausado')]: 'paused',
    [id('g399')]: 'active',
  });
  expect(Object.keys(mapa[id('activo')]).sort()).toEqual(['announced_at', 'group_jid', 'id', 'status', 'thread_id']);
  expect(mapa[id('activo')].group_jid).toBe('j1@g.us');
  const pedidas = (await sb.registro()).filter((r) => r.ruta === '/rest/v1/chat_whatsapp_links');
  expect(pedidas).toHaveLength(1);
  expect(pedidas[0].estado).toBe(200);

  // a chat left out of the list keeps no link
  expect(Object.keys(await enlacesWhatsapp([id('sin'), id('pausado')], x.perfil.userId))).toEqual([id('pausado')]);
});
