// A feature's schema, seed and demo files, taken from a folder of extension points.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { instancia, conectado, cerrar, suscrito, esperar, LUCIA } from './ayuda.js';

const carpeta = fileURLToPath(new URL('./extension-prueba', import.meta.url));
let inst, lucia;
before(async () => {
  inst = await instancia({ demo: true, extensiones: carpeta });
  lucia = await conectado(inst, LUCIA);
  lucia.realtime.setAuth(lucia.sesion.access_token);
});
after(async () => {
  await cerrar(lucia);
  await inst.detener();
});

test('schema files run in name order after the core; the demo amendment is seeded by the seed file', async () => {
  const { data, error } = await lucia.from('notas_prueba').select('texto,orden,thread_id').order('orden');
  assert.equal(error, null);
  assert.deepEqual(
    data.map((n) => [n.texto, n.orden]),
    [
      ['Revisar encofrado', 0],
      ['Pedir grúa', 1],
    ],
  );
  assert.ok(data.every((n) => n.thread_id === inst.ids.chats.obra));
});

test('a feature table feeds realtime: the change-feed triggers are made after the feature files', async () => {
  const recibidos = [];
  const canal = lucia
    .channel('notas')
    .on('postgres_changes', { schema: 'public', event: 'INSERT', table: 'notas_prueba' }, (p) => recibidos.push(p));
  await suscrito(canal);
  const { error } = await lucia.from('notas_prueba').insert({ thread_id: inst.ids.chats.obra, texto: 'en vivo' });
  assert.equal(error, null);
  await esperar(() => recibidos.length === 1, { que: 'el alta de la nota' });
  assert.equal(recibidos[0].new.texto, 'en vivo');
});
