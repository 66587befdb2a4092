import { describe, expect, test } from 'vitest';
import { esErrorPermanente, vaciarBandeja } from './bandeja.js';

const pg = (code, status) => Object.assign(new Error('pg ' + code), { code, status });
const red = () => new TypeError('Failed to fetch');

describe('esErrorPermanente', () => {
  test.each([
    [pg('23503', 409), true],
    [pg('23503'), true],
    [pg('22001', 400), true],
    [pg('22001'), true],
    [pg('P0001', 400), true],
    [pg('PGRST204', 400), true],
    [pg('PGRST116', 406), true],
    [pg('42501', 403), true],
    [pg('', 500), false],
    [pg('XX000', 503), false],
    [pg('PGRST301', 401), false],
    [pg('', 429), false],
    [new Error('boom'), false],
    [null, false],
  ])('%s → %s', (e, esperado) => expect(esErrorPermanente(e)).toBe(esperado));
});

function pasada(resultados) {
  const hechos = { enviados: [], quitados: [], rechazados: [] };
  let i = 0;
  const enviar = async (e) => {
    const r = resultados[i++];
    if (r !== 'ok') throw r;
    hechos.enviados.push(e.id);
  };
  return { hechos, enviar, quitar: (id) => hechos.quitados.push(id), rechazar: (e) => hechos.rechazados.push(e.id) };
}
const cola = (...ids) => ids.map((id) => ({ id, threadId: 't', content: 'texto ' + id }));

describe('vaciarBandeja', () => {
  test('[ok, 23503, ok] → two sent, one rejected, the pass goes on', async () => {
    const p = pasada(['ok', pg('23503', 409), 'ok']);
    expect(await vaciarBandeja(cola('a', 'b', 'c'), p.enviar, p.quitar, p.rechazar)).toBe(true);
    expect(p.hechos).toEqual({ enviados: ['a', 'c'], quitados: ['a', 'b', 'c'], rechazados: ['b'] });
  });

  test('[ok, 500, ok] → stops, the second and third stay queued', async () => {
    const p = pasada(['ok', pg('', 500), 'ok']);
    const opciones = {};
    expect(await vaciarBandeja(cola('a', 'b', 'c'), p.enviar, p.quitar, p.rechazar, opciones)).toBe(false);
    expect(p.hechos).toEqual({ enviados: ['a'], quitados: ['a'], rechazados: [] });
    expect(opciones.error.status).toBe(500);
  });

  test('a network failure stops without counting against the entry', async () => {
    const intentos = new Map();
    for (let n = 0; n < 30; n++) {
      const p = pasada([red()]);
      expect(await vaciarBandeja(cola('a'), p.enviar, p.quitar, p.rechazar, { intentos })).toBe(false);
      expect(p.hechos.rechazados).toEqual([]);
    }
  });

  test('a command in the queue is refused unsent', async () => {
    const p = pasada(['ok']);
    const c = [{ id: 'x', threadId: 't', content: ' /up hola' }, ...cola('b')];
    expect(await vaciarBandeja(c, p.enviar, p.quitar, p.rechazar)).toBe(true);
    expect(p.hechos).toEqual({ enviados: ['b'], quitados: ['x', 'b'], rechazados: ['x'] });
  });

  test('an entry that keeps failing with 5xx is refused after the cap, and the rest leave', async () => {
    const intentos = new Map();
    let ultimo;
    for (let n = 0; n < 3; n++) {
      ultimo = pasada([pg('', 502), 'ok']);
      await vaciarBandeja(cola('a', 'b'), ultimo.enviar, ultimo.quitar, ultimo.rechazar, { intentos, maxIntentos: 3 });
    }
    expect(ultimo.hechos).toEqual({ enviados: ['b'], quitados: ['a', 'b'], rechazados: ['a'] });
  });
});
