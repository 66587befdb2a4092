// Bounded loopback soak: 20 clients send, read and subscribe at once; every accepted insert must
// reach each subscriber of its chat exactly once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { instancia } from './ayuda.js';
import { CLIENTES, MENSAJES, sembrarSoak, correrSoak } from './soak-escenario.js';

let inst, sembrado;
before(async () => {
  inst = await instancia({ demo: false });
  sembrado = await sembrarSoak(inst);
});
after(async () => {
  await inst.detener();
});

test('20 clients for a bounded run: nothing lost, nothing duplicated', { timeout: 120000 }, async () => {
  const r = await correrSoak(inst, sembrado);
  assert.equal(r.total, CLIENTES * MENSAJES, 'every insert accepted');
  assert.equal(r.lecturasFallidas, 0, 'every page read answered');
  for (const { chat, lista } of r.recibidos) {
    assert.equal(new Set(lista).size, lista.length, 'no duplicates');
    assert.deepEqual(new Set(lista), r.aceptados.get(chat), 'exactly the accepted inserts of the chat');
  }
  console.log(
    `soak: ${r.total} inserts, ${r.lecturas} page reads, ${r.entregas} deliveries to ${CLIENTES} clients in ${r.duracion} ms; delivery latency median ${r.mediana} ms, p95 ${r.p95} ms`,
  );
});
