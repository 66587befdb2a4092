import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ErrorPagina, codigoDe, intentar } from './fallos.js';

describe('ErrorPagina and codigoDe', () => {
  test.each([
    ['a page error', new ErrorPagina('sin_puente'), 'sin_puente'],
    ['a page error over a cause', new ErrorPagina('servidor', new Error('502 Bad Gateway')), 'servidor'],
    ['a bare word', 'credencial_no_disponible', 'credencial_no_disponible'],
    ['a plain error', new Error('session'), 'session'],
    ['a backend error object', { message: 'duplicate key', code: '23505' }, 'duplicate key'],
    ['nothing', undefined, ''],
  ])('%s', (_n, fallo, codigo) => {
    expect(codigoDe(fallo)).toBe(codigo);
  });

  test('the message is the cause’s, else the word; the cause stays reachable', () => {
    const causa = new TypeError('Failed to fetch');
    const e = new ErrorPagina('sin_red', causa);
    expect([e.message, e.cause, e.name, e instanceof Error]).toEqual(['Failed to fetch', causa, 'ErrorPagina', true]);
    expect(new ErrorPagina('sin_red', 'texto').message).toBe('sin_red');
    expect('cause' in new ErrorPagina('sin_red')).toBe(false);
  });
});

describe('intentar', () => {
  let avisos;
  beforeEach(() => {
    avisos = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => avisos.mockRestore());

  test('a function’s result comes back; its throw is said on the console and gives undefined', () => {
    expect(intentar('suma', () => 2 + 2)).toBe(4);
    expect(avisos).not.toHaveBeenCalled();
    const fallo = new Error('roto');
    expect(
      intentar('cierre del audio', () => {
        throw fallo;
      }),
    ).toBeUndefined();
    expect(avisos).toHaveBeenCalledWith('[ignorado] cierre del audio:', fallo);
  });

  test('a promise, or a function giving one, never rejects: its failure is said and gives undefined', async () => {
    await expect(intentar('push', Promise.resolve('hecho'))).resolves.toBe('hecho');
    await expect(intentar('push', Promise.reject('sin_red'))).resolves.toBeUndefined();
    await expect(
      intentar('marca de leído', async () => {
        throw new ErrorPagina('servidor');
      }),
    ).resolves.toBeUndefined();
    expect(avisos.mock.calls.map((c) => [c[0], codigoDe(c[1])])).toEqual([
      ['[ignorado] push:', 'sin_red'],
      ['[ignorado] marca de leído:', 'servidor'],
    ]);
  });
});
