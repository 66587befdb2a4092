// Which rows a change delivery hands to whom, with the rights checked in PostgreSQL stood in for by
// recorded verdicts: those the change feed brought along with the changes, and those asked for
// the subscribers it did not know of yet. Runs the realtime layer alone, without a database.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import WebSocket from 'ws';
import { crearRealtime } from '../src/realtime.js';
import { esperar } from './ayuda.js';

const CLAVE = 'clave-de-prueba';
const CHAT = '11111111-1111-4111-8111-111111111111';
const columnas = (...nombres) => new Map(nombres.map((n) => [n, { nombre: n, udt: 'text' }]));
const catalogo = { tablas: new Map([['chat_messages', { columnas: columnas('id', 'thread_id'), pk: ['id'] }]]) };
// the token is the person's id; it stays good for an hour
const auth = { verificar: async (t) => ({ sub: t, exp: Date.now() / 1000 + 3600 }) };

let servidor, realtime, url;
before(async () => {
  realtime = crearRealtime({ auth, clave: CLAVE, catalogo, pool: null, reglas: true });
  servidor = http.createServer();
  servidor.on('upgrade', (req, socket, cabeza) =>
    realtime.manejarUpgrade(req, socket, cabeza, new URL(req.url, 'http://localhost')),
  );
  await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
  url = `ws://127.0.0.1:${servidor.address().port}/realtime/v1/websocket?apikey=${CLAVE}&vsn=1.0.0`;
});
after(async () => {
  realtime.cerrar();
  await new Promise((r) => servidor.close(r));
});

// A socket of `persona` joined to the chat's message changes; `filas` lists the ids it receives,
// `marcas` counts the broadcasts sent after each delivery (a socket keeps its frames' order, so
// once a marker is in, so is everything delivered before it).
async function suscriptor(persona) {
  const ws = new WebSocket(url);
  const s = { ws, filas: [], marcas: 0 };
  let unido = false;
  ws.on('message', (d) => {
    const [, , , evento, carga] = JSON.parse(d.toString());
    if (evento === 'phx_reply' && carga.status === 'ok') unido = true;
    if (evento === 'postgres_changes') s.filas.push(carga.data.record.id);
    if (evento === 'broadcast') s.marcas++;
  });
  await new Promise((r) => ws.once('open', r));
  const b = { event: '*', schema: 'public', table: 'chat_messages', filter: `thread_id=eq.${CHAT}` };
  ws.send(
    JSON.stringify(['1', '1', 'realtime:c', 'phx_join', { config: { postgres_changes: [b] }, access_token: persona }]),
  );
  await esperar(() => unido, { que: `el alta de ${persona}` });
  return s;
}

const cambio = (id, lectores) => ({
  tabla: 'chat_messages',
  tipo: 'INSERT',
  registro: { id, thread_id: CHAT },
  anterior: null,
  momento: new Date().toISOString(),
  ...(lectores ? { lectores } : {}),
});

test('the verdicts that came with the changes are kept, and only a subscriber missing from them is asked about', async () => {
  const ana = await suscriptor('ana');
  const beto = await suscriptor('beto');
  try {
    const casos = [
      {
        que: 'both known: nobody is asked about again',
        previos: new Map([
          [
            'chat_messages',
            new Map([
              ['ana', 1],
              ['beto', 2],
            ]),
          ],
        ]),
        cambios: [cambio('m1', [1, 2]), cambio('m2', [2]), cambio('m3', null)],
        respuesta: [],
        preguntados: null,
        ana: ['m1'],
        beto: ['m1', 'm2'],
      },
      {
        // beto joined after the feed took its list: he alone is asked about, and his answers
        // (counted from 1 in the question) are his, not ana's
        que: 'one missing',
        previos: new Map([['chat_messages', new Map([['ana', 1]])]]),
        cambios: [cambio('m4', [1]), cambio('m5', null)],
        respuesta: [{ sujeto: 1, fila: 2 }],
        preguntados: ['beto'],
        ana: ['m4'],
        beto: ['m5'],
      },
      {
        que: 'no verdicts came along',
        previos: null,
        cambios: [cambio('m6'), cambio('m7')],
        respuesta: [
          { sujeto: 1, fila: 1 },
          { sujeto: 2, fila: 1 },
          { sujeto: 2, fila: 2 },
        ],
        preguntados: ['ana', 'beto'],
        ana: ['m6'],
        beto: ['m6', 'm7'],
      },
      {
        que: 'the question fails: nothing reaches who could not be checked',
        previos: new Map([['chat_messages', new Map([['beto', 1]])]]),
        cambios: [cambio('m8', [1])],
        respuesta: new Error('sin conexión'),
        preguntados: ['ana'],
        ana: [],
        beto: ['m8'],
      },
    ];
    for (const c of casos) {
      ana.filas.length = beto.filas.length = 0;
      let preguntados = null;
      const consultar = async (texto, [, , claims]) => {
        preguntados = claims.map((x) => JSON.parse(x).sub).sort();
        if (c.respuesta instanceof Error) throw c.respuesta;
        return { rows: c.respuesta };
      };
      const n = await realtime.entregarCambios(c.cambios, consultar, c.previos);
      assert.deepEqual(preguntados, c.preguntados, `${c.que}: asked about`);
      assert.equal(n, c.ana.length + c.beto.length, `${c.que}: deliveries`);
      const marca = ana.marcas + 1;
      realtime.difundir('c', 'fin', {});
      await esperar(() => ana.marcas === marca && beto.marcas === marca, { que: c.que });
      assert.deepEqual([ana.filas, beto.filas], [c.ana, c.beto], c.que);
    }
  } finally {
    ana.ws.close();
    beto.ws.close();
  }
});
